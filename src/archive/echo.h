#pragma once
// Verification (C-ECHO): can the console reach the server, and does the server
// know it?
#include "dicom_peer.h"

namespace ostrel::archive {

PeerResult echoServer(const DicomPeer& peer);

}  // namespace ostrel::archive
