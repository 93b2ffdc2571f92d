/*
 * Checks how the data directory is chosen from the environment and that preparing it leaves it
 * open to its owner alone. Each test works under its own temporary root. The environment belongs
 * to the whole process, so the fixture saves both variables before a test and puts them back after
 * it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "main.hpp"

namespace fs = std::filesystem;

namespace {

class Entorno : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char plantilla[] = "/tmp/velkora-arranque-XXXXXX";
    raiz_ = mkdtemp(plantilla);
    guardar("XDG_DATA_HOME", xdg_);
    guardar("HOME", home_);
  }
  void TearDown() override {
    restaurar("XDG_DATA_HOME", xdg_);
    restaurar("HOME", home_);
    fs::remove_all(raiz_);
  }
  // Keeps an unset variable (nullopt) apart from an empty one, so restaurar can unset it again.
  static void guardar(const char* n, std::optional<std::string>& v) {
    const char* x = std::getenv(n);
    v = x ? std::optional<std::string>(x) : std::nullopt;
  }
  static void restaurar(const char* n, const std::optional<std::string>& v) {
    if (v) setenv(n, v->c_str(), 1);
    else unsetenv(n);
  }
  // Drops the file type and keeps the permission bits. If stat fails, the zeroed struct gives 0,
  // which doesn't match 0700.
  static unsigned modo(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  fs::path raiz_;
  std::optional<std::string> xdg_, home_;
};

TEST_F(Entorno, DirectorioDeDatos) {
  setenv("XDG_DATA_HOME", (raiz_ / "a" / "b").c_str(), 1);
  auto d = main::resolver_directorio_datos();
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(*d, raiz_ / "a" / "b" / "com.harlume.velkora");

  // A relative XDG_DATA_HOME is not used.
  setenv("XDG_DATA_HOME", "relativo", 1);
  setenv("HOME", raiz_.c_str(), 1);
  EXPECT_EQ(*main::resolver_directorio_datos(), raiz_ / ".local/share/com.harlume.velkora");

  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  auto sin = main::resolver_directorio_datos();
  ASSERT_FALSE(sin.ok());
  // rfind from position 0 is a prefix test; the size check below requires a reason after the
  // prefix.
  EXPECT_EQ(sin.error().rfind("sin directorio de datos: ", 0), 0u) << sin.error();
  EXPECT_GT(sin.error().size(), std::string("sin directorio de datos: ").size());
}

TEST_F(Entorno, CreaConPadresYRestringe) {
  auto dir = raiz_ / "x" / "y" / "com.harlume.velkora";
  ASSERT_TRUE(main::preparar_directorio(dir).ok());
  EXPECT_EQ(modo(dir), 0700u);

  // An existing directory with other bits ends up owner-only.
  auto otro = raiz_ / "abierto";
  fs::create_directory(otro);
  // The umask can narrow what create_directory grants, so chmod sets the starting bits exactly.
  chmod(otro.c_str(), 0755);
  ASSERT_TRUE(main::preparar_directorio(otro).ok());
  EXPECT_EQ(modo(otro), 0700u);

  // A file in the way is the operating system's error.
  std::FILE* f = std::fopen((raiz_ / "archivo").c_str(), "w");
  std::fclose(f);
  auto r = main::preparar_directorio(raiz_ / "archivo" / "dentro");
  EXPECT_FALSE(r.ok());
}

}  // namespace
