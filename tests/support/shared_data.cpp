/*
 * Moves bytes between the tests and files or shell commands, reporting file errors as test
 * failures.
 */
#include "support/shared_data.h"

#include <cstdio>

namespace tvk::test {
namespace {

// A read error ends the loop just as the end of the stream does, so the caller then gets the bytes
// read so far.
Bytes readToEnd(FILE* stream) {
  Bytes bytes;
  uint8_t chunk[1 << 16];
  while (const size_t size = fread(chunk, 1, sizeof chunk, stream)) bytes.insert(bytes.end(), chunk, chunk + size);
  return bytes;
}

}  // namespace

std::filesystem::path dataPath(const std::string& relative) { return std::filesystem::path(TVK_DATA_DIR) / relative; }

Bytes readFile(const std::filesystem::path& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  Bytes bytes = readToEnd(file);
  fclose(file);
  return bytes;
}

void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_TRUE(file) << "cannot write " << path;
  // With one item of the full size, fwrite returns 1 only if everything was written. For an empty
  // span it would return 0, hence the shortcut.
  EXPECT_TRUE(bytes.empty() || fwrite(bytes.data(), bytes.size(), 1, file) == 1);
  EXPECT_EQ(fclose(file), 0);
}

std::string quoted(const std::filesystem::path& path) {
  std::string text = "'";
  // Within single quotes only the quote itself is special: it's becomes 'it'\''s'.
  for (const char letter : path.string()) text += letter == '\'' ? std::string("'\\''") : std::string(1, letter);
  return text + "'";
}

CommandResult runCommand(const std::string& commandLine) {
  FILE* pipe = popen(commandLine.c_str(), "r");
  if (!pipe) return {false, {}};
  Bytes output = readToEnd(pipe);
  // The output is drained first, since a command blocked on a full pipe would never let pclose
  // return.
  return {pclose(pipe) == 0, std::move(output)};
}

}  // namespace tvk::test
