// The host's list of protocols: numbered slots of string values under one key of HKEY_LOCAL_MACHINE. This
// library always takes slot 7, with its description, its name and the ProgID of the class that speaks it.
#pragma once

#include "platform/com.h"

inline constexpr char kProtocolListKey[] = "Software\\TavoApps\\Gantrydesk1";
inline constexpr int kProtocolSlot = 7;
inline constexpr char kProtocolDescription[] = "QVT Protocol";

// add: opens the key (creating it when missing) and writes ProtDesc7, ProtName7 and ProtIntf7 in this order,
// over whatever they held; E_FAIL when the key can be neither opened nor created, or at the first value
// that cannot be written (the ones before it stay). remove: deletes the three values, each whether or not
// the others could be; the key stays, even empty. S_OK also when the key is missing.
HRESULT UpdateProtocolList(bool add);
