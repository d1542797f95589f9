#pragma once
// Which detector events the link's thread waits for, and which queued ones a newer event makes redundant.
//
// The link writes a frame into the AcquisitionBuffer while the UI thread is busy (a box, a long stage): the
// events that only report progress or a finished band are handed over without waiting. An event that ends a
// frame (complete, failed, aborted), or one whose handling the link relies on before it reads on (connection
// results, disconnection, register reports), is handed over and waited for, so the next frame is never written
// while the UI thread reads the last.
#include "detector_event.h"

namespace ostrel {

// A complete frame as the reception pipeline recognises it: Status 1 with Received == Total (EndFlag 0) or
// EndFlag 1.
bool completesFrame(const ImageEventRecord& record);

// True when the I/O thread must wait until the UI thread has handled the event.
bool handOverWaits(int kind, const EventRecord& record);

// True when handling `newer` leaves the console as handling `older` then `newer` would: both are image events
// that only move the progress bar (no band, no start of frame), and the newer one moves it at least as far
// on the same total. Such an older event still queued may be dropped.
bool supersedes(int kind, const EventRecord& newer, int olderKind, const EventRecord& older);

}  // namespace ostrel
