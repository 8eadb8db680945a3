// The prologue:
//   stamp       zero-terminated string
//   26          one byte
//   signature   zero-terminated string
//   FormatVersion, version byte   u8 each
#include "helpfile/help_reader.h"
#include "helpfile/hex.h"

namespace lorvane {

void HelpReader::ReadPrologue() {
  out_.Write(";STAMP ");
  out_.Line(ReadZString());
  if (ReadU8() != 26) FatalError("$1a after stamp expected");
  out_.Write(";SIGNATURE ");
  out_.Line(ReadZString());
  uint8_t format_version = ReadU8();
  uint8_t version_byte = ReadU8();
  out_.Write(";VERSION ");
  out_.Number(version_byte);
  out_.LineEnd();

  // Where a rebuild gives another FormatVersion byte, the comment names the
  // byte to patch: the FormatVersion byte itself.
  std::string patch_at =
      HexLong(static_cast<uint32_t>(FilePosition() - 2)) + "h";
  switch (format_version) {
    case 52:
      out_.Line(";COMMENT FormatVersion 52 (TP70)");
      break;
    case 51:
      out_.Line(";COMMENT FormatVersion 51 (TP60)");
      out_.Line(";COMMENT patch 34h into 33h on fileposition " + patch_at);
      break;
    case 5:
      out_.Line(";COMMENT FormatVersion 5 (TASM 2)");
      out_.Line(";COMMENT patch 34h into 5h on fileposition " + patch_at);
      break;
    default:
      out_.Write(";COMMENT FormatVersion ");
      out_.Number(format_version);
      out_.Line(", can't rebuild with HL.EXE V6.10 !!");
      break;
  }
  // Format 4 with version byte 2 has the newer header record and the older
  // keyword records.
  if (format_version == 4 && version_byte == 2) format_version = 41;
  state_.format_version = format_version;
}

}  // namespace lorvane
