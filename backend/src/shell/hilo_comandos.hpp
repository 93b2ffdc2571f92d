#pragma once
// The command thread: runs the page's commands one at a time, in arrival order, away from the
// window's thread, so the window keeps painting while a command waits (a card charge, a request
// to the central station). Plain C++, so it is tested without a display.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace shell {

class HiloDeComandos {
 public:
  HiloDeComandos();
  // Lets the running job finish and drops the queued ones: once the window is gone nobody can
  // receive their answers, and none of them has started.
  ~HiloDeComandos();
  HiloDeComandos(const HiloDeComandos&) = delete;
  HiloDeComandos& operator=(const HiloDeComandos&) = delete;

  // A job must hand its own answer back; an exception escaping it is swallowed so the thread lives on.
  void encolar(std::function<void()> trabajo);

 private:
  void correr();

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> cola_;
  bool parar_ = false;
  std::thread hilo_;
};

}  // namespace shell
