// Renders the report of the fixture results in headless Chromium: the DOM
// Chromium builds must hold every chart the page has, and a screenshot of
// the page must be a real picture, not a blank one.
//
// Usage: report_browser_test FIXTURE_DIRECTORY OUTPUT_DIRECTORY
// Exit status 0 when it rendered, 1 when not, 77 (skipped) without Chromium
// on PATH.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "commands.h"
#include "process.h"
#include "report.h"
#include "text_helpers.h"

using namespace sorvantel;

namespace {

constexpr int skipped_status = 77;

// Long enough for a cold start on a loaded two-core machine; only a hung
// browser reaches it.
constexpr int browser_deadline_seconds = 120;

std::string find_on_path(const std::vector<std::string> &names) {
  const char *path = std::getenv("PATH");
  std::stringstream directories(path ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');)
    for (const std::string &name : names) {
      std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  return {};
}

// Runs Chromium headless on `page` with `extra_arguments`, each run with a new
// empty profile; its standard output goes to `output_path`, and its standard
// error is shown when it fails. Returns whether it exited with 0.
bool run_browser(const std::string &browser, const std::vector<std::string> &extra_arguments,
                 const std::filesystem::path &page, const std::filesystem::path &output_path,
                 const std::filesystem::path &work_directory) {
  std::string profile_template = (work_directory / "profile-XXXXXX").string();
  if (!mkdtemp(profile_template.data())) {
    std::perror("mkdtemp");
    return false;
  }
  sorvantel::ProcessRequest request;
  request.path = browser;
  request.argv = {browser,
                  "--headless",
                  "--disable-gpu",
                  "--disable-quic",
                  "--no-first-run",
                  "--disable-background-networking",
                  "--disable-component-update",
                  "--disable-sync",
                  "--hide-scrollbars",
                  "--user-data-dir=" + profile_template};
  if (geteuid() == 0) request.argv.push_back("--no-sandbox");
  request.argv.insert(request.argv.end(), extra_arguments.begin(), extra_arguments.end());
  request.argv.push_back("file://" + std::filesystem::absolute(page).string());
  request.timeout_seconds = browser_deadline_seconds;
  sorvantel::ProcessResult result = sorvantel::run_process(request);
  std::filesystem::remove_all(profile_template);
  std::ofstream(output_path, std::ios::binary) << result.stdout_text;
  if (!result.succeeded())
    std::cerr << browser << ": " << (result.started ? result.describe_ending() : result.start_error) << "\n"
              << result.stderr_text << "\n";
  return result.succeeded();
}

// Width and height from a PNG's header, or 0 x 0 when it is no PNG.
std::pair<unsigned, unsigned> png_size(const std::string &png) {
  static const char signature[] = "\x89PNG\r\n\x1a\n";
  if (png.size() < 24 || png.compare(0, 8, signature) != 0 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
  auto big_endian = [&png](std::size_t at) {
    return (unsigned(static_cast<unsigned char>(png[at])) << 24) | (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
           (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) | unsigned(static_cast<unsigned char>(png[at + 3]));
  };
  return {big_endian(16), big_endian(20)};
}

int failures = 0;

void check(bool condition, const std::string &what) {
  std::cout << (condition ? "ok:     " : "FAILED: ") << what << "\n";
  if (!condition) ++failures;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " FIXTURE_DIRECTORY OUTPUT_DIRECTORY\n";
    return 1;
  }
  std::string browser = find_on_path({"chromium", "chromium-browser", "google-chrome"});
  if (browser.empty()) {
    std::cout << "skipped: no chromium on PATH (install Debian's chromium package to run this test)\n";
    return skipped_status;
  }
  std::filesystem::path fixtures = argv[1], output = argv[2];
  std::filesystem::create_directories(output);
  std::filesystem::path page = output / "report.html";
  std::vector<std::string> inputs = {(fixtures / "results-base.json").string(), (fixtures / "results-faster.json").string(),
                                     (fixtures / "results-awkward.json").string()};
  if (report_command(inputs, page.string(), std::cerr) != 0) return 1;
  std::string source = read_text(page);

  std::filesystem::path dom_path = output / "dom.html", screenshot_path = output / "report.png";
  check(run_browser(browser, {"--dump-dom"}, page, dom_path, output), browser + " --dump-dom exits with 0");
  std::string dom = read_text(dom_path);
  // Chromium writes the DOM it parsed: the charts are there only if the
  // parser took every SVG element as the page meant it.
  std::size_t source_charts = count_of(source, "<svg ");
  check(source_charts >= 16, "the page has the fixtures' charts (" + std::to_string(source_charts) + " svg elements)");
  check(count_of(dom, "<svg ") == source_charts, "the DOM holds every svg element of the page");
  check(count_of(dom, "<rect ") == count_of(source, "<rect "), "the DOM holds every bar");
  check(count_of(dom, "<polyline ") == count_of(source, "<polyline "), "the DOM holds every line");
  check(dom.find("fft&amp;filter") != std::string::npos && dom.find("<script") == std::string::npos,
        "names from the results stay text in the DOM");
  check(dom.find("<h2>Comparison with A</h2>") != std::string::npos, "the comparison section is rendered");

  check(run_browser(browser, {"--window-size=1200,2400", "--screenshot=" + screenshot_path.string()}, page,
                    output / "screenshot.out", output),
        browser + " --screenshot exits with 0");
  std::string png = read_text(screenshot_path);
  auto [width, height] = png_size(png);
  check(width == 1200 && height == 2400, "the screenshot is a 1200 x 2400 PNG (got " + std::to_string(width) + " x " +
                                             std::to_string(height) + ")");
  // A blank page of this size compresses to a few kilobytes; charts and text
  // make it tens of kilobytes.
  check(png.size() > 40000, "the screenshot has content (" + std::to_string(png.size()) + " bytes): " +
                                screenshot_path.string());
  return failures == 0 ? 0 : 1;
}
