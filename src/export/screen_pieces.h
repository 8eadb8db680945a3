// The output of a help file's screens made on a few threads: each thread
// makes the text of a run of consecutive screens, and the pieces are joined
// in the order of the file, so the bytes do not depend on the threads.
#ifndef LORVANE_EXPORT_SCREEN_PIECES_H_
#define LORVANE_EXPORT_SCREEN_PIECES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "html/help_contents.h"

namespace lorvane::exporting {

// Where output goes as it is made, piece by piece, in order.
using ByteSink = std::function<void(std::string_view)>;

// Calls `make(first, last, piece)` for runs [first, last) that together
// cover the screens and hands the pieces to `write` in order. `weights`
// (one per screen: its text's size) share the work out evenly; each piece
// comes with room for `bytes_per_weight` times its weights, the size its
// output is expected to have, so that it seldom grows. The screens are
// made a few megabytes of output at a time, each written before the next
// are made, so that the output is never held whole. A thread that the
// system cannot start leaves its run to the caller's thread.
void MakeScreenPieces(
    const std::vector<uint32_t>& weights,
    const std::function<void(size_t, size_t, std::string&)>& make,
    const ByteSink& write, double bytes_per_weight = 1.0);

// Starts the threads that MakeScreenPieces shares its runs out to, to wait
// for them meanwhile: a thread takes a while to start on a busy machine, so
// the caller starts them before it reads the help file. They stay until
// the program ends. Without this MakeScreenPieces starts threads of its own.
// `processors`: those the process may run on (one run each, at most eight).
void StartScreenPieceThreads(unsigned processors);

// The weights of MakeScreenPieces for the screens of `contents`.
// (4 bytes a screen, which many tiny screens feel).
std::vector<uint32_t> ScreenWeights(const html::HelpContents& contents);

}  // namespace lorvane::exporting

#endif  // LORVANE_EXPORT_SCREEN_PIECES_H_
