// The output of a help file's screens made on a few threads: each thread
// makes the text of a run of consecutive screens, and the pieces are joined
// in the order of the file, so the bytes do not depend on the threads.
#ifndef LORVANE_EXPORT_SCREEN_PIECES_H_
#define LORVANE_EXPORT_SCREEN_PIECES_H_

#include <cstddef>
#include <functional>
#include <string>

namespace lorvane::exporting {

// Calls `make(first, last, piece)` for runs [first, last) that together
// cover [0, count) and appends the pieces to `out` in order. A thread that
// the system cannot start leaves its run to the caller's thread.
void MakeScreenPieces(
    size_t count, const std::function<void(size_t, size_t, std::string&)>& make,
    std::string& out);

}  // namespace lorvane::exporting

#endif  // LORVANE_EXPORT_SCREEN_PIECES_H_
