// Asks Windows' own judge of signatures, WinVerifyTrust, about each file named, and prints its
// answer as an HRESULT in hex, one line a file: "0x00000000 PATH" for a signature it accepts,
// TRUST_E_NOSIGNATURE (0x800B0100) for none, TRUST_E_BAD_DIGEST (0x80096010) for a file changed
// after signing. No user interface, and no revocation check: that would ask the network.
#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <cstdio>

namespace {

LONG Judge(const wchar_t* path) {
  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path;
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    std::printf("0x%08lX %ls\n", static_cast<unsigned long>(Judge(argv[i])), argv[i]);
  }
  return argc > 1 ? 0 : 2;
}
