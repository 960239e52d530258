// Archives from other writers: Info-ZIP's zip and Python's zipfile, each over the same files,
// written to a seekable file and streamed through a pipe (which moves sizes into data
// descriptors). All must validate and extract to the same bytes.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "release/check.h"
#include "safe_zip/archive_fixture.h"
#include "safe_zip/extract.h"
#include "safe_zip/validate.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::safe_zip {
namespace {

using testing::Succeeded;
using testing::TempDir;
using testing_support::random_bytes;

struct Writer {
  std::string label;
  // A shell command run in the folder of the files; {names} lists them, {out} is the archive.
  std::string command;
};

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void PrintTo(const Writer& writer, std::ostream* out) { *out << writer.label; }

class Interop : public ::testing::TestWithParam<Writer> {};

TEST_P(Interop, ArchiveOfAnotherWriterValidatesAndExtracts) {
  TempDir dir;
  const std::filesystem::path files = dir / "files";
  std::string repeated;
  for (int i = 0; i < 20000; ++i) {
    repeated += "level line " + std::to_string(i % 97) + "\n";
  }
  const std::vector<std::pair<std::string, std::string>> contents = {
      {"Tarnwhistle.exe", random_bytes(200'000, 11)},
      {"data/levels/one.txt", repeated},
      {"data/readme.txt", "Bonjour\n"},
      {"data/empty.bin", ""},
  };
  release::Manifest manifest;
  std::string names;
  for (const auto& [name, content] : contents) {
    testing::write_file(files / name, content);
    manifest.files.push_back({name, content.size(), release::sha256_hex(content)});
    names += " '" + name + "'";
  }
  const std::filesystem::path archive = dir / "client.zip";
  std::string command = replace_all(GetParam().command, "{names}", names);
  command = replace_all(command, "{out}", "'" + archive.string() + "'");
  ASSERT_EQ(std::system(("cd '" + files.string() + "' && " + command).c_str()), 0) << command;

  EXPECT_THAT(validate_archive(archive, manifest), Succeeded());
  ASSERT_THAT(extract_archive(archive, dir / "payload", manifest, [] { return Status{}; }),
              Succeeded());
  for (const auto& [name, content] : contents) {
    EXPECT_EQ(testing::read_file(dir / "payload" / name), content) << name;
  }
}

constexpr std::string_view kPythonWriter =
    "import sys, zipfile\n"
    "out = open(sys.argv[1], 'wb') if sys.argv[1] != '-' else sys.stdout.buffer\n"
    "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "    for name in sys.argv[2:]:\n"
    "        z.write(name, name)\n";

INSTANTIATE_TEST_SUITE_P(
    Writers, Interop,
    ::testing::Values(
        Writer{"InfoZip", "zip -q -D {out}{names}"},
        Writer{"InfoZipStreamed", "zip -q -D -{names} | cat > {out}"},
        Writer{"PythonZipfile", "python3 -c \"" + std::string(kPythonWriter) + "\" {out}{names}"},
        Writer{"PythonZipfileStreamed",
               "python3 -c \"" + std::string(kPythonWriter) + "\" -{names} | cat > {out}"}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace tarnwhistle::safe_zip
