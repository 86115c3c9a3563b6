// The numbers of the DOS services: the interrupt vector and the INT 21h functions in AH that
// the programs use, shared by the services and by the calls that programs make.
#pragma once

#include <cstdint>

namespace zembrot {

constexpr uint8_t kDosVector = 0x21;

enum DosFunction : uint8_t {
  kDosPrintChar = 0x02,
  kDosPrintString = 0x09,
  kDosSetVector = 0x25,
  kDosGetVector = 0x35,
  kDosCreateFile = 0x3C,
  kDosOpenFile = 0x3D,
  kDosCloseFile = 0x3E,
  kDosReadFile = 0x3F,
  kDosWriteFile = 0x40,
  kDosSeekFile = 0x42,
  kDosAllocate = 0x48,
  kDosFree = 0x49,
  kDosResize = 0x4A,
  kDosExecute = 0x4B,
  kDosExit = 0x4C,
  kDosGetReturnCode = 0x4D,
  kDosGetPspOld = 0x51,  // the older, undocumented name of 62h
  kDosGetPsp = 0x62,
};

// 4Bh subfunction in AL: load and run.
constexpr uint8_t kDosExecuteLoadAndRun = 0x00;

// Open modes in AL's low three bits, and seek origins in AL.
constexpr uint8_t kDosAccessMask = 0x07;
enum DosAccess : uint8_t { kDosReadOnly = 0, kDosWriteOnly = 1, kDosReadWrite = 2 };
enum DosSeekOrigin : uint8_t { kDosSeekStart = 0, kDosSeekCurrent = 1, kDosSeekEnd = 2 };

}  // namespace zembrot
