// The folder of real photographs, which is not part of the project, and the outside programs that judge our output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#define SKIP_WITHOUT_PHOTOGRAPHS() \
  if (!std::filesystem::exists(tvk::test::dataPath(""))) GTEST_SKIP() << "no photographs at " << tvk::test::dataPath("")

namespace tvk::test {

using Bytes = std::vector<uint8_t>;

std::filesystem::path dataPath(const std::string& relative);

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// For a shell command line.
std::string quoted(const std::filesystem::path& path);

struct CommandResult {
  bool succeeded;
  Bytes output;  // standard output
};
CommandResult runCommand(const std::string& commandLine);

}  // namespace tvk::test
