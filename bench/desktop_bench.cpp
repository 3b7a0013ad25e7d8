// The desktop program's speed on the offscreen platform:
//   - start to a shown start screen (the Qt application, the issue tables
//     opened, the editions read, both windows created, the start screen shown);
//   - one keystroke of the incremental title search, the grid and the viewer
//     repainted, on the sample issue and on a PC cheats table of 100 000 entries;
//   - a 60 KB rich-text walkthrough shown formatted in a viewer.
// The figures are milliseconds; each ends in a goal line (bench_goals.h).
//
//   desktop_bench [ISSUE_DIR]     default: the build's sample issue
#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/entry_viewer.h"
#include "app/issue_view_page.h"
#include "app/program.h"
#include "app/prompts.h"
#include "bench_goals.h"
#include "issue/issue_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Types `word` letter by letter into the page's search edit and repaints
// after each; returns the mean milliseconds per keystroke.
double TypeSearch(hf::app::IssueViewPage& page, const std::vector<std::string>& words) {
  int keys = 0;
  auto start = Clock::now();
  for (const std::string& word : words) {
    for (size_t n = 1; n <= word.size(); ++n, ++keys) {
      page.SearchEdit()->setText(QString::fromStdString(word.substr(0, n)));
      page.Grid()->viewport()->repaint();
      page.Viewer()->viewport()->repaint();
    }
    page.ResetClicked();
  }
  return Ms(Clock::now() - start) / keys;
}

std::string LargeWalkthroughRtf(size_t bytes) {
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}"
      "{\\colortbl;\\red200\\green0\\blue0;}\\f0\\fs20 ";
  for (int step = 1; rtf.size() < bytes; ++step)
    rtf += "{\\b Step " + std::to_string(step) +
           ":} go north through the {\\i iron gate}, take the "
           "{\\cf1 red key} from the chest and use it on the {\\ul cellar door}. Beware of the guards.\\par ";
  return rtf + "}";
}

}  // namespace

int main(int argc, char** argv) {
  auto processStart = Clock::now();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::string issueDir = HF_SAMPLE_ISSUE_DIR;
  for (int i = 1; i < argc;
       ++i)  // options meant for the benchmark library (./hf bench passes them) are not folders
    if (argv[i][0] != '-') issueDir = argv[i];
  hf::bench::BenchGoals goals;

  hf::app::ConsolePrompts prompts;  // a table that fails to open is told, not shown in a box
  hf::app::Program program(prompts, hf::Settings(), {issueDir});
  if (!program.Start()) return 1;
  program.Start_Screen().show();
  QApplication::processEvents();
  double startMs = Ms(Clock::now() - processStart);
  std::printf("start to shown start screen           %8.1f ms\n", startMs);
  goals.AtMost("start to shown start screen (ms)", startMs, 300);

  const std::vector<std::string> words = {"the", "dark", "zzz", "agent x", "broken"};
  hf::app::IssueViewPage& sample = *program.Main().View(hf::IssueKind::kPc);
  program.Main().show();
  double sampleKey = TypeSearch(sample, words);
  std::printf("search keystroke, sample issue         %8.2f ms (%d entries)\n", sampleKey,
              sample.DataSet().RecordCount());
  goals.AtMost("search keystroke, sample issue (ms)", sampleKey, 20);

  // The large table is made once and kept between runs; it is written in a
  // folder of its own and renamed when complete, so a stopped run never
  // leaves a short table behind to be measured later.
  std::filesystem::path bigDir = std::filesystem::temp_directory_path() / "hf_desktop_bench_100k";
  if (!std::filesystem::exists(bigDir / "news.mti")) {
    std::filesystem::path partial = bigDir.string() + ".partial";
    std::filesystem::remove_all(partial);
    std::filesystem::create_directories(partial);
    std::vector<hf::IssueEntry> entries(100000);
    for (size_t i = 0; i < entries.size(); ++i) {
      entries[i].title = words[i % words.size()] + " " + std::to_string(i * 7919 % 100000);
      entries[i].text = "Cheat text of entry " + std::to_string(i);
    }
    hf::WriteIssueTable(partial.string(), hf::IssueCollectionOf(hf::IssueKind::kPc), entries);
    std::filesystem::remove_all(bigDir);
    std::filesystem::rename(partial, bigDir);
  }
  auto bigTable = std::make_unique<hf::TMiniTable>();
  bigTable->SetTableName((bigDir / "news.mti").string());
  bigTable->SetReadOnly(true);
  bigTable->Open();
  hf::app::IssueViewPage bigPage(program.Context(), hf::IssueKind::kPc, *bigTable);
  bigPage.resize(797, 460);
  bigPage.show();
  double bigKey = TypeSearch(bigPage, words);
  std::printf("search keystroke, large table           %8.2f ms (%d entries)\n", bigKey,
              bigTable->RecordCount());
  goals.AtMost("search keystroke, 100 000 entries (ms)", bigKey, 50);

  std::string rtf = LargeWalkthroughRtf(60 * 1024);
  hf::app::EntryViewer viewer;
  viewer.resize(500, 440);
  viewer.show();
  auto shown = Clock::now();
  viewer.ShowEntry(rtf);
  viewer.viewport()->repaint();
  double rtfMs = Ms(Clock::now() - shown);
  std::printf("60 KB rich-text walkthrough shown      %8.2f ms (%zu bytes)\n", rtfMs, rtf.size());
  goals.AtMost("60 KB walkthrough shown (ms)", rtfMs, 50);

  goals.Print();
  return 0;
}
