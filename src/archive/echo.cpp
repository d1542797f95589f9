/*
 * Opens an association offering verification, sends one C-ECHO over it and turns each step that
 * fails into a PeerResult with a message for the operator.
 */
#include "echo.h"

#include <dcmtk/dcmdata/dcuid.h>

#include "association.h"

namespace ostrel::archive {

PeerResult echoServer(const DicomPeer& peer) {
    Association association(peer);
    association.offer(UID_VerificationSOPClass, uncompressedTransferSyntaxes());
    if (std::string why = association.open(); !why.empty()) {
        return {false, why};
    }
    const T_ASC_PresentationContextID context = association.acceptedContext(UID_VerificationSOPClass);
    // Presentation context IDs start at 1, so 0 means the association stands but the server did
    // not accept this service.
    if (context == 0) {
        return {false, peer.server.text() + " does not offer verification (C-ECHO)"};
    }
    const OFCondition condition = association.scu().sendECHORequest(context);
    if (condition.bad()) {
        association.abort();
        return {false, association.describe(condition, "verification")};
    }
    association.release();
    return {true, peer.server.text() + " answered"};
}

}  // namespace ostrel::archive
