#include "distribution.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "news/article.h"
#include "records/encode_json.h"
#include "sample_news.h"
#include "support/fake_game_client/fake_client.h"
#include "support/launcher_fixture.h"
#include "support/random_bytes.h"
#include "support/release_builder.h"
#include "support/release_fixture.h"
#include "support/temp_dir.h"
#include "write_whole.h"

namespace tarnwhistle::demo {
namespace {

namespace fs = std::filesystem;

// The release the demo publishes; the fake game client acknowledges its start with this identity.
constexpr std::uint64_t kGameSequence = 5;
const testing::FakeRelease kIdentity{"tarnwhistle-1.5.0", "build.20261212", "compat-3"};

// The publication is one above the test flavour's own sequence (4), with its version.
constexpr std::uint64_t kPublicationSequence = 5;
constexpr std::string_view kPublicationVersion = "2.1.0";

// Writes the file that `url_path` names on the server.
Status publish(const fs::path& root, std::string_view url_path, std::string_view bytes) {
  return write_whole(root / fs::path(url_path).relative_path(), bytes);
}

Result<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return fail(fmt::format("cannot read {}", path.string()));
  }
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string manifest_path(std::string_view name) {
  return fmt::format("/updates/game/desktop/{}", name);
}

// The game release: the fake client as Tarnwhistle.exe with its release.json, a readme and a
// large data file.
Result<testing::PublishedRelease> game_release(const DistributionInputs& inputs) {
  const testing::TempDir scratch;
  testing::install_fake_client(scratch.path(), kIdentity);
  TW_ASSIGN_OR_RETURN(std::string client, read_whole(scratch / "Tarnwhistle.exe"));
  TW_ASSIGN_OR_RETURN(std::string identity, read_whole(scratch / "release.json"));

  testing::ReleasePlan plan =
      testing::release_plan(kGameSequence, kIdentity.release_id, kIdentity.build_id, "1.5.0");
  plan.compatibility_id = kIdentity.compatibility_id;
  plan.files = {
      {"Tarnwhistle.exe", std::move(client)},
      {"release.json", std::move(identity)},
      {"LISEZMOI.txt", "Tarnwhistle 1.5.0 : le parcours des Landes et le parcours du Lac.\n"},
      {"data/parcours-landes.bin", testing::random_bytes(inputs.payload_bytes, 18)}};
  return testing::build_release(*inputs.key, plan);
}

Status write_news(const fs::path& root, std::size_t& articles) {
  const SampleNews news = sample_news(std::string(testing::kTestOrigin));
  for (const NewsImage& image : news.images) {
    TW_TRY(publish(root, image.path, image.bytes));
  }
  const news::Feed feed{1, news.articles};
  TW_ASSIGN_OR_RETURN(const std::string bytes, records::encode_json(feed));
  articles = feed.articles.size();
  return publish(root, "/news/desktop/news.json", bytes);
}

Status write_publication(const fs::path& root, const DistributionInputs& inputs) {
  TW_ASSIGN_OR_RETURN(std::string executable, read_whole(inputs.launcher));
  executable += fmt::format("\nTarnwhistle demo publication {}\n", kPublicationSequence);
  const std::string executable_path =
      fmt::format("/updates/launcher/desktop/{}/TarnwhistleLauncher.exe", kPublicationSequence);
  update::Manifest publication = testing::sample_publication(executable);
  publication.sequence = kPublicationSequence;
  publication.version = std::string(kPublicationVersion);
  publication.url = std::string(testing::kTestOrigin) + executable_path;
  const testing::SignedPublication signed_publication =
      testing::sign_publication(*inputs.key, publication);
  TW_TRY(publish(root, executable_path, executable));
  TW_TRY(publish(root, "/updates/launcher/desktop/launcher.sig", signed_publication.signature));
  return publish(root, "/updates/launcher/desktop/launcher.json", signed_publication.publication);
}

}  // namespace

Result<Written> write_distribution(const fs::path& root, const DistributionInputs& inputs) {
  Written written;
  TW_ASSIGN_OR_RETURN(const testing::PublishedRelease release, game_release(inputs));
  // The archive first and the manifest last: a server already serving never announces a file
  // it does not have yet.
  TW_TRY(publish(root, release.archive_path, release.archive));
  TW_TRY(publish(root, manifest_path("manifest.sig"), release.signature));
  TW_TRY(publish(root, manifest_path("manifest.json"), release.manifest_bytes));
  written.game_version = release.manifest.version;
  written.archive_bytes = release.archive.size();

  TW_TRY(write_news(root, written.articles));
  TW_TRY(write_publication(root, inputs));
  written.publication_sequence = kPublicationSequence;
  return written;
}

}  // namespace tarnwhistle::demo
