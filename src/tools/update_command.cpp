// hftool update [--direct] [--hive FILE] [--issue DIR] [--no-window-check]
//
// An update run without windows: the main-window update (or with --direct
// the direct update) over the editions the hive names, with the issue
// tables of DIR. One JSON line per edition in the run's order, then one for
// the ending:
//   {"edition": "2004", "key": "Base2004", "result": "written", "changed": 3,
//    "appended": 120, "seconds": 0.84}
//   {"ending": "completed", "message": "", "programEnds": false, "uninstaller": false}
// A running-copy stop, a stop for want of a display or an engine error also
// writes its message to standard error and exits with 1.
#include <iostream>

#include "common/exception.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/output.h"
#include "tools/sample_issue.h"
#include "tools/update_ending.h"
#include "updater/edition_source.h"
#include "updater/update_run.h"

namespace hf::tool {
namespace {

// The JSON keys, result names and exit codes are spelled out here by hand, so a change to the
// output code below needs the same change in this text. The sample objects are wrapped for
// reading; the command prints each on one line.
constexpr const char* kHelp =
    "usage: hftool update [--direct] [--hive FILE] [--issue DIR] [--no-window-check]\n"
    "       hftool update --undo [--hive FILE] [--no-window-check]\n"
    "\n"
    "Writes the monthly issue into every installed edition of the database product,\n"
    "as the main window's update does (with --direct: as the start screen's direct\n"
    "update, in its order and with its letter-case rules), without windows.\n"
    "\n"
    "  --hive FILE  the registry hive naming the editions; without it the one the\n"
    "               settings name (by default $WINEPREFIX/system.reg or\n"
    "               ~/.wine/system.reg). Windows data directories map through\n"
    "               the Wine prefix that holds the hive.\n"
    "  --issue DIR  the folder holding news.mti, walks.mti and kons.mti; without it\n"
    "               the bundled sample issue.\n"
    "  --no-window-check\n"
    "               look for no edition's window: only where no edition can be\n"
    "               open (a demo installation, a machine without a display).\n"
    "\n"
    "The run first ends every running Hfd0401.exe and Hfb2002.exe, and stops at a\n"
    "database edition whose window is open on $DISPLAY or on any other X display\n"
    "of the user (the sockets of /tmp/.X11-unix). When no display can be reached\n"
    "it stops before the first database edition it would write, unless\n"
    "--no-window-check is given. The database password is the DatabasePassword\n"
    "setting (hintforge.ini).\n"
    "\n"
    "Output: one JSON line per edition in the run's order,\n"
    "  {\"edition\": \"2004\", \"key\": \"Base2004\", \"result\": \"written\", \"changed\": 3,\n"
    "   \"appended\": 120, \"seconds\": 0.84}\n"
    "result being skipped (absent, or its data cannot be opened), written, stopped\n"
    "(its window is open, or no display could be reached) or failed (an engine\n"
    "error); a skipped edition whose data folder or files are not reached says why\n"
    "in \"problem\" (also on standard error); then the ending:\n"
    "  {\"ending\": \"completed\" | \"running-copy\" | \"no-display\" | \"engine-error\",\n"
    "   \"message\": TEXT,\n"
    "   \"programEnds\": BOOL, \"uninstaller\": BOOL}\n"
    "where message is what the program would show, programEnds whether the program\n"
    "would end, and uninstaller whether it would then start uninstal.exe (the tool\n"
    "reports it and starts nothing).\n"
    "Exit status: 0 on a completed run, 1 on a running-copy stop, a stop for want\n"
    "of a display, an engine error or another update running over the same\n"
    "installation (its message also on standard error).\n"
    "\n"
    "Each update keeps what undoes it beside every edition it wrote (the files\n"
    "*.undo-last-update); the next update replaces them once it has committed (one\n"
    "that fails leaves them as they were). --undo puts every edition that has them\n"
    "back as it was before its last update, under the same guard, one\n"
    "JSON line per installed edition:\n"
    "  {\"edition\": \"2004\", \"key\": \"Base2004\", \"result\": \"undone\",\n"
    "   \"updated\": \"2010-02-01T10:11:12\"}\n"
    "result being undone, nothing to undo or refused (with \"reason\"; nothing of\n"
    "that edition was written: it changed since its update, or its undo files are\n"
    "damaged or missing); then the ending as above. Exit status 1 when any edition\n"
    "refused or the run stopped.\n";

}  // namespace

// Both the update and the undo command write these strings into their last JSON line, so renaming
// one changes the output of both.
const char* UpdateEndingName(UpdateEndKind kind) {
  // Without a default label, compilers that check enum switches can point out a newly added kind
  // that has no name yet.
  switch (kind) {
    case UpdateEndKind::kCompleted:
      return "completed";
    case UpdateEndKind::kRunningCopy:
      return "running-copy";
    case UpdateEndKind::kEngineError:
      return "engine-error";
    case UpdateEndKind::kNoDisplay:
      return "no-display";
    case UpdateEndKind::kAnotherUpdate:
      return "another-update";
  }
  // Reached only by a value outside the cases above; the ending line then carries an empty name.
  return "";
}

int RunUpdateCommand(const Words& words) {
  // Help is answered before parsing, because the option lists below do not include it, and only
  // when it is the sole word.
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
    std::cout << kHelp;
    return 0;
  }
  // The first list holds the options read with a value through Option, the second the bare
  // switches read through Flag. A new option has to be entered here as well as read below.
  CommandLine args(words, {"--hive", "--issue"}, {"--direct", "--no-window-check", "--undo"});
  args.ExpectPositionals(0, 0);
  if (args.Flag("--undo")) {
    // Both options describe a new update, and RunUndoCommand has no parameter for either, so the
    // combination is rejected instead of being silently ignored.
    if (args.Flag("--direct") || args.Option("--issue"))
      throw UsageError("--undo takes no --direct or --issue");
    // The switch is negative and the parameter positive, hence the negation: giving
    // --no-window-check passes false. The undo's exit code becomes this command's own.
    return RunUndoCommand(args.Option("--hive"), !args.Flag("--no-window-check"));
  }
  // The same source supplies the registry here and the prefix passed to Run below, so the edition
  // keys and the path mapping belong together.
  EditionSource found = LoadEditionSource(Settings::Load(), args.Option("--hive"));
  TRegistry registry = found.Registry();

  UpdateRunOptions options;
  // The entry point affects how entries are matched. For a 2004 edition DatabaseMatchCaseOf
  // ignores letter case with kDirect but respects it with kMainWindow; from 2005 on both ignore it
  // for entries.
  options.entryPoint = args.Flag("--direct") ? UpdateEntryPoint::kDirect : UpdateEntryPoint::kMainWindow;
  // Resolved before the run is built, so if no --issue is given and no sample issue is found, the
  // exception ends the command before any edition is updated.
  options.issueDirectory = IssueOption(args);
  // The password is taken from the settings alone; no command-line option overrides it.
  options.databasePassword = Settings::Load().DatabasePassword();
  options.windowCheck = !args.Flag("--no-window-check");
  UpdateRunEvents events;
  // Captures nothing and takes everything from the report, so it does not depend on the lifetime
  // of this function's locals.
  events.editionFinished = [](const EditionReport& r) {
    Json line;
    line["edition"] = r.edition->name;
    line["key"] = r.edition->keyName;
    line["result"] = EditionOutcomeName(r.outcome);
    line["changed"] = r.counts.changed;
    line["appended"] = r.counts.appended;
    line["seconds"] = r.seconds;
    // The "problem" key appears only when there is something to report. The copy goes to standard
    // error so that standard output holds nothing but JSON lines.
    if (!r.problem.empty()) {
      line["problem"] = r.problem;  // UTF-8, as the hive gave the path
      std::cerr << "edition " << r.edition->name << ": " << r.problem << '\n';
    }
    PrintJsonLine(line);
  };

  // The options and the event handler have to be complete by now, since the run receives them in
  // its constructor.
  UpdateRun run(options, SystemUpdatePlatform(), events);
  UpdateEnding ending = run.Run(registry, found.Prefix());
  Json line;
  // Printed for every kind of ending that Run returns, so a reader of the output can take the last
  // line as the outcome. The message goes through Utf8, unlike the problem text above, which
  // already is UTF-8.
  line["ending"] = UpdateEndingName(ending.kind);
  line["message"] = Utf8(ending.message);
  // These two are only reported: nothing here ends another program or starts the uninstaller.
  line["programEnds"] = ending.closeStarter;
  line["uninstaller"] = ending.startUninstaller;
  PrintJsonLine(line);
  if (ending.kind == UpdateEndKind::kCompleted) return 0;
  // Comes after the last JSON line and before the message on standard error, the same order as in
  // RunUndoCommand.
  FinishOutput();
  std::cerr << Utf8(ending.message) << '\n';
  // Only this ending gets a second line, because the user can repeat the run with the switch it
  // names.
  if (ending.kind == UpdateEndKind::kNoDisplay)
    std::cerr << "Close that edition's program and give --no-window-check to write it without the check.\n";
  return 1;
}

}  // namespace hf::tool
