// A test may end right after it stopped a central server, whose thread lets the server's state go
// a moment later: every test program waits for those threads before it ends, so the sanitizers'
// leak check sees a finished teardown rather than one cut short by the exit.
#include <gtest/gtest.h>

#include <chrono>

#include "central.hpp"

namespace {

class EsperaDeHilos : public ::testing::Environment {
 public:
  void TearDown() override { EXPECT_TRUE(central::hilos_terminados(std::chrono::seconds(10))); }
};

[[maybe_unused]] const ::testing::Environment* const registrado =
    ::testing::AddGlobalTestEnvironment(new EsperaDeHilos);

}  // namespace
