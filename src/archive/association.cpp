/*
 * Drives one DICOM association through the toolkit's SCU. The constructor copies the peer's names
 * and time limits into the SCU, offer() adds services, open() negotiates them, and
 * acceptedContext() then finds the context to send on. open_ is set only by a successful open()
 * and cleared by release() or abort(), so those two do nothing on a closed association and the
 * destructor can follow either. open() and describe() turn toolkit conditions into sentences for
 * the operator.
 */
#include "association.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/cond.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/oflog/oflog.h>

namespace ostrel::archive {

// Sets the toolkit's logger for the whole process, not for one association: messages below fatal
// are dropped.
void quietToolkitLog() {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
}

DicomPeer peerFromSettings(const platform::ArchiveSettings& settings, const platform::ServerAddress& server) {
    DicomPeer peer;
    peer.localAeTitle = settings.localAeTitle;
    peer.server = server;
    peer.connectTimeoutSeconds = settings.connectTimeoutSeconds;
    peer.replyTimeoutSeconds = settings.replyTimeoutSeconds;
    return peer;
}

std::vector<std::string> uncompressedTransferSyntaxes() {
    return {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax};
}

Association::Association(const DicomPeer& peer) : peer_(peer) {
    scu_.setAETitle(peer.localAeTitle.c_str());
    scu_.setPeerAETitle(peer.server.aeTitle.c_str());
    scu_.setPeerHostName(peer.server.host.c_str());
    scu_.setPeerPort(peer.server.port);
    scu_.setConnectionTimeout(peer.connectTimeoutSeconds);
    scu_.setACSETimeout(static_cast<Uint32>(peer.replyTimeoutSeconds));
    // The time limit on the next line counts only in non-blocking mode; in blocking mode a silent
    // peer would hold the caller without end.
    scu_.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    scu_.setDIMSETimeout(static_cast<Uint32>(peer.replyTimeoutSeconds));
    scu_.setVerbosePCMode(OFFalse);
}

Association::~Association() {
    release();
}

void Association::offer(const std::string& abstractSyntax, const std::vector<std::string>& transferSyntaxes) {
    OFList<OFString> syntaxes;
    for (const std::string& syntax : transferSyntaxes) {
        syntaxes.push_back(syntax.c_str());
    }
    scu_.addPresentationContext(abstractSyntax.c_str(), syntaxes);
}

// The contexts must have been offered by now, since initNetwork() builds them into the
// association's parameters before negotiation. A failed open() leaves open_ false.
std::string Association::open() {
    const std::string server = peer_.server.text();
    OFCondition condition = scu_.initNetwork();
    if (condition.bad()) {
        return "Cannot prepare the network for " + server + ": " + condition.text();
    }
    condition = scu_.negotiateAssociation();
    if (condition.good()) {
        open_ = true;
        return {};
    }
    if (condition == DUL_ASSOCIATIONREJECTED) {
        return server + " rejected the association: it does not accept the calling AE title " + peer_.localAeTitle +
               " or the called AE title " + peer_.server.aeTitle;
    }
    if (condition == NET_EC_NoAcceptablePresentationContexts) {
        return server + " accepted the association but none of the services asked for";
    }
    // Refusals and some timeouts are recognised by the condition's text. "imeout" matches both
    // "Timeout" and "timeout".
    const std::string text = condition.text();
    if (text.find("refused") != std::string::npos) {
        return server + " refused the connection (nothing listens on port " + std::to_string(peer_.server.port) + ")";
    }
    if (text.find("imeout") != std::string::npos || text.find("timed out") != std::string::npos ||
        condition == DUL_READTIMEOUT) {
        // The condition does not tell which limit ran out, so the longer one is named: 10 seconds
        // to connect and 30 to reply give "within 30 seconds".
        return server + " did not answer within " +
               std::to_string(std::max(peer_.connectTimeoutSeconds, peer_.replyTimeoutSeconds)) + " seconds";
    }
    if (condition == DUL_PEERABORTEDASSOCIATION) {
        return server + " closed the connection before the association was agreed";
    }
    return "Cannot reach " + server + ": " + text;
}

// Valid context IDs are odd numbers from 1 to 255, which leaves 0 free to mean none.
T_ASC_PresentationContextID Association::acceptedContext(const std::string& abstractSyntax) {
    if (!open_) {
        return 0;
    }
    return scu_.findAnyPresentationContextID(abstractSyntax.c_str(), "");
}

// `what` lands in the middle of a sentence, so it is a lower-case noun phrase without an article,
// such as "storage commitment request".
std::string Association::describe(const OFCondition& condition, const std::string& what) const {
    const std::string server = peer_.server.text();
    if (condition == DIMSE_NODATAAVAILABLE || condition == DUL_READTIMEOUT) {
        return server + " did not answer the " + what + " within " + std::to_string(peer_.replyTimeoutSeconds) +
               " seconds";
    }
    if (condition == DUL_PEERABORTEDASSOCIATION) {
        return server + " aborted the association during the " + what;
    }
    return "The " + what + " with " + server + " failed: " + condition.text();
}

void Association::release() {
    if (!open_) {
        return;
    }
    // Cleared whether or not the release succeeds, so the destructor does not try again.
    open_ = false;
    // A peer that does not complete the release handshake gets an abort instead, which waits for
    // no answer.
    if (scu_.releaseAssociation().bad()) {
        scu_.abortAssociation();
    }
}

void Association::abort() {
    if (!open_) {
        return;
    }
    open_ = false;
    scu_.abortAssociation();
}

}  // namespace ostrel::archive
