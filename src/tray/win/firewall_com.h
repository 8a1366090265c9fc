#pragma once
// A firewall rule record to and from the firewall's COM rule object.
#include <windows.h>
#include <ole2.h>
#include <netfw.h>

#include "tray/firewall.h"

namespace korvel {

// Fields that can't be read keep the record's defaults; the program's
// environment variables (%ProgramFiles%) are expanded.
FirewallRule read_rule(INetFwRule* com);
// Sets every field of the record; the first failure.
HRESULT fill_rule(INetFwRule* com, const FirewallRule& rule);

}  // namespace korvel
