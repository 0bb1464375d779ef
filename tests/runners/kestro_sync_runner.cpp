// The workspace sync in a process of its own, for tests that kill it midway
// and start another: a resumable upload that keeps its upload id in a file
// (as a draft's intent file does), one media download, or one social draft
// creation (its arguments as the command takes them, as JSON).
//   kestro_sync_runner upload <path> <id file> | download <url> <media id> | draft <arguments> -
// The environment names the fake service and a signed-in session:
// PIXMORA_KESTRO_ORIGIN, PIXMORA_KESTRO_MEDIA_ORIGIN, PIXMORA_KESTRO_CA_FILE,
// RUNNER_ACCESS_TOKEN, RUNNER_REFRESH_TOKEN, and RUNNER_SLEEP_SCALE (waits
// between receipt reads are this fraction of their real length).
// Prints one JSON line {"ok": value} or {"error": key}.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "kestro/config.hpp"
#include "kestro/credential.hpp"
#include "kestro/seams.hpp"
#include "kestro/social/create_draft.hpp"
#include "kestro/sync/large_upload.hpp"
#include "kestro/sync/media.hpp"
#include "platform/memory_keyring.hpp"

using namespace pixmora;
using json = nlohmann::json;

static std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

static void write_id(const std::string& file, const std::string& id) {
  std::string tmp = file + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << id;
  }
  std::rename(tmp.c_str(), file.c_str());
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kestro_sync_runner upload <path> <id file> | download <url> <media id> | draft <arguments> -\n");
    return 2;
  }
  platform::MemoryKeyring keyring;
  kestro::Stored record;
  record.access_token = env("RUNNER_ACCESS_TOKEN");
  record.refresh_token = env("RUNNER_REFRESH_TOKEN");
  record.expires_at = kestro::system_clock()->unix_seconds() + 3600;
  keyring.put("se.quarn.pixmora", kestro::kAccountItem, kestro::to_json_text(record));
  kestro::testing::set_keyring(&keyring);

  kestro::KestroConfig c = kestro::config_from_environment();
  double scale = env("RUNNER_SLEEP_SCALE").empty() ? 1.0 : std::atof(env("RUNNER_SLEEP_SCALE").c_str());
  c.sleeper = [scale](std::chrono::nanoseconds span) {
    kestro::real_sleep(std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(span.count()) * scale)));
  };
  kestro::testing::set_config(c);

  std::string mode = argv[1];
  json out;
  if (mode == "upload") {
    std::string id_file = argv[3];
    std::optional<std::string> resume;
    if (std::ifstream in(id_file); in) {
      std::stringstream text;
      text << in.rdbuf();
      if (!text.str().empty() && text.str() != "none") resume = text.str();
    }
    auto r = kestro::large_upload::signed_upload(argv[2], "delivery", std::string("ws-1"), resume,
                                                 [&](const std::string& id) { write_id(id_file, id); });
    out = r ? json{{"ok", kestro::to_json(*r)}} : json{{"error", r.error()}};
  } else if (mode == "download") {
    auto r = kestro::media_download(argv[2], argv[3]);
    out = r ? json{{"ok", *r}} : json{{"error", r.error()}};
  } else if (mode == "draft") {
    auto a = json::parse(argv[2]);
    kestro::DraftRequest r;
    r.paths = a["paths"].get<std::vector<std::string>>();
    r.title = a.value("title", "");
    r.caption = a.value("caption", "");
    if (a.contains("clientHandoffId")) r.client_handoff_id = a["clientHandoffId"];
    if (a.contains("workspace")) r.workspace = a["workspace"];
    auto d = kestro::create_social_draft(r);
    out = d ? json{{"ok", kestro::to_json(*d)}} : json{{"error", d.error()}};
  } else {
    return 2;
  }
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
