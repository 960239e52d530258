// The page embedder as the build runs it: it refuses a missing file and a page with an inline
// script, and accepts a page that keeps its code in files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tarnwhistle::testing {
namespace {

// Holds the exit code and standard error text of one embedder run; the output file is checked
// separately on disk.
struct Embedding {
  int exit_code;
  std::string err;
};

// Builds the embedder command line: --root and --out point into the temporary folder. They are
// followed by --files and --scripts, each with its names relative to that root. TW_EMBEDDER_PATH
// is the embedder binary's path, given at compile time.
Embedding embed(const TempDir& dir, const std::vector<std::string>& files,
                const std::vector<std::string>& scripts) {
  std::vector<std::string> args = {"--root", dir.path().string(), "--out",
                                   (dir / "out.cpp").string(), "--files"};
  args.insert(args.end(), files.begin(), files.end());
  args.push_back("--scripts");
  args.insert(args.end(), scripts.begin(), scripts.end());
  const auto outcome = run_process(TW_EMBEDDER_PATH, args, {});
  return {outcome.exit_code, outcome.err};
}

TEST(PageEmbedder, RefusesAPageWithInlineCode) {
  struct Case {
    std::string_view html;
    std::string_view why;  // empty: accepted
  };
  const Case cases[] = {
      {"<!DOCTYPE html><script type=\"module\" src=\"app.js\"></script>", ""},
      {"<script src='app.js'>\n</script><style>p{}</style>", ""},
      {"<!-- <script>alert(1)</script> -->", ""},
      {"<p title=\"<script>x</script>\">text</p>", ""},
      {"<style>/* <script>nope</script> */</style>", ""},
      {"<script>alert(1)</script>", "line 1: <script> with inline code"},
      {"<html>\n\n<SCRIPT type=module>x()</SCRIPT>", "line 3: <script> with inline code"},
      {"<script src=app.js>x()</script>", "<script> with inline code"},
      {"<script></script>", "<script> with inline code"},
      {"<button onclick=\"go()\">", "event handler attribute onclick on <button>"},
      {"<body ONLOAD=go()>", "event handler attribute onload on <body>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    // A fresh folder per case means an out.cpp left by an accepted case cannot satisfy a later
    // existence check.
    const TempDir dir;
    write_file(dir / "index.html", c.html);
    write_file(dir / "app.js", "export {};\n");
    const auto result = embed(dir, {"index.html", "app.js"}, {"app.js"});
    if (c.why.empty()) {
      EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_TRUE(std::filesystem::exists(dir / "out.cpp"));
    } else {
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_THAT(result.err, ::testing::HasSubstr("inline script in"));
      EXPECT_THAT(result.err, ::testing::HasSubstr(std::string(c.why)));
      // A refused run must leave no output file behind, not even a partial one.
      EXPECT_FALSE(std::filesystem::exists(dir / "out.cpp"));
    }
  }
}

// All cases here fail, so the shared folder never gains an out.cpp. The cases are a listed file
// that does not exist, a .js file missing from --scripts, and a --scripts entry that is not a
// script.
TEST(PageEmbedder, RefusesMissingFilesAndScriptsOutsideTheHashList) {
  const TempDir dir;
  write_file(dir / "index.html", "<!DOCTYPE html>");
  write_file(dir / "app.js", "export {};\n");
  write_file(dir / "extra.js", "export {};\n");
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> scripts;
    std::string_view why;
  };
  const Case cases[] = {
      {{"index.html", "gone.css"}, {}, "missing page file"},
      {{"index.html", "app.js", "extra.js"}, {"app.js"}, "script extra.js has no place"},
      {{"index.html", "app.js"}, {"app.js", "index.html"}, "which is no script file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto result = embed(dir, c.files, c.scripts);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.err, ::testing::HasSubstr(std::string(c.why)));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.cpp"));
  }
}

}  // namespace
}  // namespace tarnwhistle::testing
