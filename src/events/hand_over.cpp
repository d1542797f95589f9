/*
 * Classifies detector events from their kind and record alone, keeping no state. imageOf yields
 * null for anything but an image event, and both public decisions start from it. completesFrame is
 * shared with ImageReception, so the waiting side and the handling side agree on what ends a
 * frame.
 */
#include "hand_over.h"

#include <cstdint>

namespace ostrel {

namespace {
const ImageEventRecord* imageOf(int kind, const EventRecord& record) {
    return kind == OSTREL_EVENT_IMAGE ? std::get_if<ImageEventRecord>(&record) : nullptr;
}

// The steps of the pipeline such an event takes: only a progress update, if any.
bool progressOnly(const ImageEventRecord& r) {
    const bool startsFrame = r.Offset == 0 && r.EndFlag == 0;
    return r.Status != OSTREL_IMAGE_BAND && r.Status != OSTREL_IMAGE_FAILED && r.Status != OSTREL_IMAGE_ABORTED &&
           !completesFrame(r) && !startsFrame;
}

// Mirrors the choice ImageReception::handle makes for events that neither complete nor fail a
// frame; the two must change together, or a needed update could be dropped.
bool movesProgress(const ImageEventRecord& r) {
    return r.Status == OSTREL_IMAGE_PROGRESS || r.EndFlag == 0;
}

std::int64_t reach(const ImageEventRecord& r) {
    // Widened before adding, so a large Offset plus Length cannot overflow 32 bits.
    return std::int64_t{r.Offset} + r.Length;
}
}  // namespace

bool completesFrame(const ImageEventRecord& r) {
    return r.Status == OSTREL_IMAGE_DATA && ((r.Received == r.Total && r.EndFlag == 0) || r.EndFlag == 1);
}

bool handOverWaits(int kind, const EventRecord& record) {
    const ImageEventRecord* image = imageOf(kind, record);
    if (image == nullptr) {
        return true;
    }
    return completesFrame(*image) || image->Status == OSTREL_IMAGE_FAILED || image->Status == OSTREL_IMAGE_ABORTED;
}

bool supersedes(int kind, const EventRecord& newer, int olderKind, const EventRecord& older) {
    const ImageEventRecord* n = imageOf(kind, newer);
    const ImageEventRecord* o = imageOf(olderKind, older);
    if (n == nullptr || o == nullptr || !progressOnly(*n) || !progressOnly(*o)) {
        return false;
    }
    if (!movesProgress(*o)) {
        return true;  // the older one does nothing at all
    }
    // With equal totals, a reach of 3000 replaces a queued 2000, but 2000 does not replace 3000. A
    // newer event that leaves the bar alone cannot stand in for one that moves it.
    return movesProgress(*n) && n->Total == o->Total && reach(*n) >= reach(*o);
}

}  // namespace ostrel
