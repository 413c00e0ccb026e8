// A minimal stand-in for the reader maker's port library and photo decoder,
// built as both modules: every call succeeds and fills the caller's blocks,
// so a test can read in a loop while another thread loads and releases.
#include <cstring>

#define FAKE_API extern "C" __attribute__((visibility("default")))

FAKE_API int SDT_OpenPort(int) { return 0x90; }
FAKE_API int SDT_ClosePort(int) { return 0x90; }
FAKE_API int SDT_StartFindIDCard(int, unsigned char* info, int) {
  std::memset(info, 0, 4);
  return 0x9F;
}
FAKE_API int SDT_SelectIDCard(int, unsigned char* info, int) {
  std::memset(info, 0, 8);
  return 0x90;
}
FAKE_API int SDT_ReadBaseFPMsg(int, unsigned char* text, unsigned int* textLength, unsigned char* photo,
                               unsigned int* photoLength, unsigned char*, unsigned int* fingerprintLength, int) {
  std::memset(text, 'T', 256);
  std::memset(photo, 'P', 1024);
  *textLength = 256;
  *photoLength = 1024;
  *fingerprintLength = 0;
  return 0x90;
}
FAKE_API int GetBmp(char*, int) { return 1; }
