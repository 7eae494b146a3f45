// Shared by the search, version and demo commands: the port search with one printed line per
// port and step, and the identification of the adapter on the selected port.
#pragma once

#include "cli.h"
#include "identify.h"

namespace tv {

// Runs the interface page's search and prints each row's status changes as "COMn  text", then
// the port and rate found. 1 when an adapter was found (App().port and linkBaud name it).
int SearchAndReport(CliContext& ctx);

// Opens the link on the selected port at the link rate, reads the version record (and the type
// byte of a second-generation adapter), closes the port and prints the found messages; a
// failure is shown as the program's message (and, when the port did not open, why not; see
// ExplainPortOpenFailure) and, when `failure` is given, also returned there. 1 when the adapter
// was identified.
int IdentifyAndReport(CliContext& ctx, AdapterIdentity* id, std::string* failure = nullptr);

}  // namespace tv
