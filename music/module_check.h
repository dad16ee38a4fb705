#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace openmpt {
class module;
}

namespace vgashow {

// True when the bytes carry the Scream Tracker 3 signature.
bool IsS3m(std::span<const std::uint8_t> bytes);

// What the bytes of a Scream Tracker 3 module hold of the parts its header
// points at. Every read is bounded by the bytes given, whatever they hold.
struct S3mCheck {
  // The header, the order list, the parapointers, every instrument header
  // and every pattern's length word lie inside the file. A player cannot
  // play around a part of these that is missing; sample data is another
  // matter: a player plays a sample cut short as far as it goes.
  bool structure_inside = false;
  // The sampled instruments, counted from 0, whose unpacked data runs past
  // the end of the file (only judged when the structure lies inside).
  std::vector<std::size_t> cut_samples;
};

// Reads the bytes as a Scream Tracker 3 module, signature or not.
S3mCheck CheckS3m(std::span<const std::uint8_t> bytes);

// Which part of a Scream Tracker 3 module's structure lies outside the
// bytes, in plain words ("pattern 7 of 19 lies past the file's end at byte
// 16384"); empty when all of it lies inside.
std::string S3mStructureFault(std::span<const std::uint8_t> bytes);

// Why the bytes of a module file are no module the player can take, in
// plain words ("not an S3M module (no SCRM mark)", "an empty file"), or
// empty when they are one as far as the check before the player can tell.
std::string ModuleFault(std::span<const std::uint8_t> bytes);

// The first entry of a Scream Tracker 3 module's order list, before its
// first end-of-song entry, that names a pattern past the header's pattern
// count, in plain words ("order list names pattern 12 of 10"); empty when
// there is none, or when the bytes are no S3M module or end before their
// order list does. The player takes such a module and never plays that
// entry.
std::string OrderListFault(std::span<const std::uint8_t> bytes);

// The check before the player is given a file: false for an empty file, one
// of no format the player knows, or a Scream Tracker 3 module whose
// structure does not lie inside it ("Invalid module file").
bool ModuleFileLoadable(std::span<const std::uint8_t> bytes);

// The order-list positions the show waits for, each until the player
// reports exactly that position.
inline constexpr std::array<int, 15> kShowWaitPositions{1,  2,  3,  4,  6,  7,  8, 9,
                                                        10, 11, 13, 14, 16, 17, 18};

// How the player treats one entry of the order list: it plays a pattern,
// passes over a "+++" entry without reporting it, and at an end-of-song
// entry goes back to the first.
enum class OrderEntry { kPattern, kSkip, kEnd };

// The order list of a loaded module as the player plays it.
std::vector<OrderEntry> PlayerOrderList(openmpt::module& module);

// A position the show waits for that the player never reports.
struct UnreachablePosition {
  int position = 0;
  // A "+++" entry; otherwise the position lies at or past the end of the song.
  bool skipped = false;
  // The entries before the first end-of-song entry.
  int song_entries = 0;
};

// The first position of kShowWaitPositions that the order list never lets
// the player report, if any.
std::optional<UnreachablePosition> FirstUnreachableShowPosition(std::span<const OrderEntry> orders);

// The note for the user about such a position, without the program's name.
std::string UnreachablePositionNote(const UnreachablePosition& unreachable);

}  // namespace vgashow
