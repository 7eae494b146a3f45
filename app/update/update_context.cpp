/*
 * Implements the context's helpers: status and file-version output that keep the context's text
 * and the page's fields in step, and the reset of the facts each check measures anew.
 */
#include "update_context.h"

#include "view.h"

namespace tv {

void UpdateContext::StatusText(View& view, std::string_view text, std::string_view bar) {
    view.SetText(upd::kStatusLine, text);
    view.ProgressStep(bar);
    LogText(text);
}

// Leaves secondGenFamily, modelCode, blockProtocol, cancel and versionOk untouched.
void UpdateContext::ClearAdapterFacts() {
    inLoader = false;
    flashOffset = 0;
    resetAt10000 = false;
    busMode = false;
    hardwareCode = 0;
    largeFlashHardware = false;
    specialFirstStep = false;
    replaceSpecialLoader = false;
    fpgaCurrent = false;
    configBackup = false;
}

void UpdateContext::ShowFileVersion(View& view, std::string_view version) {
    displayedFileVersion = version;
    view.SetText(upd::kFileVersion, version);
}

}  // namespace tv
