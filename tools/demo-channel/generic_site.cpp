/*
 * Turns a list of apps into downloadable disk images and the documents that describe them. For
 * each app, publish_generic takes the repository and asset name from the built-in catalog, has the
 * image built and, given a key, its bundle sealed, then writes the image, its checksum list and
 * the latest-release document. One digest of the final bytes goes into all the descriptions, so
 * signing has to come before hashing. The shared feed is collected along the way and written last,
 * after the images it names. Errors are thrown and leave what was written so far in place.
 */
#include "generic_site.hpp"

#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_core/time.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kelvane_demo {

namespace {

namespace fs = std::filesystem;
namespace kt = kelvane_native_testing;
using Json = nlohmann::ordered_json;

// An empty folder adds no slash, so the result stays relative to the site: "" and "a/b" give
// "a/b", while "web" and "a/b" give "web/a/b".
std::string under(const std::string& folder, const std::string& rest) {
  return folder.empty() ? rest : folder + "/" + rest;
}

// The shell expands nothing between single quotes, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens it again. The name it's becomes 'it'\''s'.
std::string quote(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The text goes to the shell as it is, so callers pass their paths through quote() first.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Binary mode keeps the bytes exact for hashing. A file that cannot be opened reads as an empty
// string, not as an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The disk image of the app, its bundle signed when a key is given.
std::string signed_image(const fs::path& scratch, const kt::ImageApp& app, const CodeSigning& signing) {
  const fs::path staged = scratch / ".generic-image.dmg";
  const fs::path unpacked = scratch / ".generic-image";
  // The image is returned as bytes and also left at the staged path, where the signing branch
  // unpacks it. Without a key these bytes are the result.
  std::string image = kt::make_image(staged, {app});
  if (!signing.key.empty()) {
    // The whole folder is packed again below, so anything left by an interrupted run would end up
    // in the new image.
    fs::remove_all(unpacked);
    fs::create_directories(unpacked);
    run("tar -xf " + quote(staged) + " -C " + quote(unpacked));
    code_sign(unpacked / app.folder, signing);
    // As make_image packs it: the same bundle gives the same bytes.
    run("tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf " + quote(staged) + " -C " +
        quote(unpacked) + " .");
    // The bytes read earlier are those of the unsigned bundle, so the repacked file replaces them.
    image = read_file(staged);
    fs::remove_all(unpacked);
  }
  fs::remove(staged);
  return image;
}

}  // namespace

void code_sign(const fs::path& app, const CodeSigning& signing) {
  const fs::path seal = app / "Contents" / "_CodeSignature";
  // The old seal goes before the files are listed; otherwise the new list would name files that
  // are about to be replaced.
  fs::remove_all(seal);
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(app)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), app).generic_string());
  }
  // A directory walk has no fixed order, so sorting is what gives the same bundle the same list.
  std::sort(files.begin(), files.end());
  std::string list = "team " + signing.team + "\n";
  // Each line is the digest, two spaces and the path inside the bundle, such as
  // "Contents/MacOS/binary" after its hash. Only this list is signed; the files are covered
  // through their digests.
  for (const auto& f : files) list += kt::sha256_hex(read_file(app / f)) + "  " + f + "\n";
  fs::create_directories(seal);
  {
    // The inner block closes the stream before openssl reads the file, which could otherwise find
    // part of the list still in the buffer.
    std::ofstream out(seal / "CodeResources", std::ios::binary);
    out << list;
    if (!out) throw std::runtime_error("cannot write " + (seal / "CodeResources").string());
  }
  run("openssl dgst -sha256 -sign " + quote(signing.key) + " -out " + quote(seal / "CodeSignature") + " " +
      quote(seal / "CodeResources"));
}

// Both times are in seconds since the Unix epoch: published dates the releases, while now is given
// as the moment the feed was fetched.
void publish_generic(const kt::SignedSite& site, const fs::path& scratch, const GenericPaths& paths,
                     const CodeSigning& signing, const std::vector<GenericApp>& apps, std::int64_t published,
                     std::int64_t now) {
  const auto& catalog = kelvane_launcher_core::catalog::provider::orvik::ORVIK;
  const std::string stamp = *kelvane_launcher_core::time::format_rfc3339(now);
  const std::string when = *kelvane_launcher_core::time::format_rfc3339(published);
  // Starts as an object so that a feed without apps is written as {} and not as null.
  Json feed_apps = Json::object();
  for (const GenericApp& app : apps) {
    const auto* product = catalog.find_product(app.id);
    // Without a repository or an asset prefix no address can be formed. The first asset prefix is
    // used below, so the list must not be empty.
    if (!product || product->repo.empty() || product->asset_prefixes.empty()) {
      throw std::runtime_error(app.id + " has no repository or asset name in the built-in catalog");
    }
    const std::string repo(product->repo);
    // The tag has a "v" that the file name lacks: version 1.1.0 lies in the folder v1.1.0 in a
    // file ending in "-1.1.0-macos-universal.dmg".
    const std::string tag = "v" + app.version;
    const std::string release_folder = under(paths.web, repo + "/releases/download/" + tag);
    const std::string html = site.url(under(paths.web, repo + "/releases/tag/" + tag));
    const std::string image = signed_image(scratch, {app.folder, app.bundle_id, app.version, app.script}, signing);
    const std::string digest = kt::sha256_hex(image);
    Json github_assets = Json::array();
    Json feed_assets = Json::array();
    std::string sums;
    // One image for either kind of Mac, as the maker publishes them.
    for (const char* platform : {"macos-universal"}) {
      const std::string name =
          std::string(product->asset_prefixes.front()) + "-" + app.version + "-" + platform + ".dmg";
      const std::string url = site.url(release_folder + "/" + name);
      site.write(release_folder + "/" + name, image);
      // Both lists describe the same file under different field names. This one puts "sha256:"
      // before the digest; the feed's has the bare hexadecimal digits.
      github_assets.push_back(
          {{"name", name}, {"size", image.size()}, {"browser_download_url", url}, {"digest", "sha256:" + digest}});
      feed_assets.push_back({{"name", name}, {"size_bytes", image.size()}, {"download_url", url}, {"sha256", digest}});
      sums += digest + "  " + name + "\n";
    }
    // What the program reads while the service's request limit is exhausted.
    site.write(release_folder + "/SHA256SUMS.txt", sums);
    const std::string title = app.name + " " + app.version;
    // Every app has its service document, so a feed gone stale (the program
    // stops trusting it after a day) still leaves each app its release.
    site.write(under(paths.api, "repos/" + repo + "/releases/latest"), Json{{"tag_name", tag},
                                                                            {"name", title},
                                                                            {"html_url", html},
                                                                            {"body", app.notes},
                                                                            {"draft", false},
                                                                            {"prerelease", false},
                                                                            {"published_at", when},
                                                                            {"assets", github_assets}}
                                                                           .dump());
    // Skipped only here, after the image, checksums and release document are written, so the app
    // can still be found through the service.
    if (!app.in_feed) continue;
    feed_apps[app.id] = {{"repo", repo},
                         {"latest_release",
                          {{"tag", tag},
                           {"name", title},
                           {"html_url", html},
                           {"notes_markdown", app.notes},
                           {"published_at", when},
                           {"assets", feed_assets}}},
                         {"app_last_fetched", stamp}};
  }
  // The notice lists are present but empty.
  const Json feed{{"release_info", {{"last_fetched", stamp}, {"apps", feed_apps}}},
                  {"important_notices", {{"announcements", Json::array()}, {"alerts", Json::array()}}}};
  site.write(paths.feed, feed.dump());
}

}  // namespace kelvane_demo
