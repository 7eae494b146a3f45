// Shared by the update and demo commands: the update page's version check and update on the
// console, with a progress line per stage, and the read-back of the adapter's version.
#pragma once

#include <functional>
#include <string>

#include "cli.h"

namespace tv {

enum class UpdatePhase { VersionCheck, Update, ReadBack };

struct UpdateJob {
    // What to do
    bool checkOnly = false;  // the version check alone
    std::string logFile;     // the log list is saved here when set
    std::function<void(UpdatePhase)> onPhase;  // called before each phase starts

    // What happened
    bool reached = false;          // the version check reached the adapter
    bool allowed = false;          // the version check enabled "Update"
    bool cancelled = false;
    std::string adapterBefore;     // displayed adapter version after the check
    std::string found;             // the warning field's text after the check
    std::string osFile;            // chosen OS file
    std::string fileVersion;       // its version ("V1.78")
    std::string adapterAfter;      // the version read back after the update ("" when unreadable)
};

// Runs the job on the selected port and prints what happens. kExitOk when the adapter reports the
// file's version afterwards (or, for checkOnly, when an update is allowed); kExitFailure otherwise.
int RunUpdateJob(CliContext& ctx, UpdateJob& job);

// Prints the update stages' bars (also used by the configuration operations) under their labels.
void NameStageBars(ConsoleView& view);

}  // namespace tv
