/*
 * The constructor opens the port and starts a thread that accepts associations; the nested SCP
 * receives each step message there, stores it and then answers. Tests read from their own thread
 * through count() and message(), with one mutex guarding the list. The destructor raises a flag
 * that the SCP checks between associations, then joins the thread, so the peer must outlive none
 * of its own work.
 */
#pragma once
// A peer that takes performed procedure steps (N-CREATE, N-SET) on 127.0.0.1, built on the DICOM toolkit's own SCP:
// Debian's Orthanc offers none, so the road where a server takes them is checked here, and the road where it does
// not against Orthanc. Every message it took is kept with its data set; `refuseWith` makes it answer with a failure.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scp.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_ports.h"

namespace ostrel::test {

struct PerformedStepMessage {
    bool create = false;  // N-CREATE; else N-SET
    std::string sopInstanceUid;
    // Makes the record movable but not copyable, which is why message() builds its copy by hand.
    std::unique_ptr<DcmDataset> data;
    // Gives an empty string when there is no data set or the tag is absent, so the two cases look
    // the same to a test. Of an element with several values it returns the first.
    std::string text(const DcmTagKey& tag) const {
        OFString value;
        if (data) {
            data->findAndGetOFString(tag, value);
        }
        return value.c_str();
    }
};

class PerformedStepPeer {
public:
    // scp_ receives *this before the later members exist, which works because its constructor only
    // stores the reference.
    explicit PerformedStepPeer(std::uint16_t refuseWith = 0) : scp_(*this), refuseWith_(refuseWith) {
        port_ = freeLoopbackPort();
        DcmSCPConfig& config = scp_.getConfig();
        config.setAETitle("RIS");
        config.setPort(port_);
        // Together with the 1 s timeout this lets the accept loop wake when nobody connects and
        // ask whether to stop. A blocking accept would leave the destructor's join waiting for
        // another client.
        config.setConnectionBlockingMode(DUL_NOBLOCK);
        config.setConnectionTimeout(1);
        config.setHostLookupEnabled(OFFalse);
        OFList<OFString> syntaxes;
        syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
        syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
        config.addPresentationContext(UID_ModalityPerformedProcedureStepSOPClass, syntaxes);
        // Verification lets a client send C-ECHO; that command falls through to the base class
        // handler.
        config.addPresentationContext(UID_VerificationSOPClass, syntaxes);
        // The port is opened here, not in the thread, so a client may connect as soon as the
        // constructor returns. On failure no thread starts and started() stays false.
        started_ = scp_.openListenPort().good();
        if (started_) {
            thread_ = std::thread([this] { scp_.acceptAssociations(); });
        }
    }
    ~PerformedStepPeer() {
        // Must be set before the join, since the thread ends only after seeing it. Joining here
        // also keeps the members alive for as long as the thread uses them.
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool started() const { return started_; }
    std::uint16_t port() const { return port_; }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return messages_.size();
    }
    // A copy of message `i`'s data set (null when there is no such message).
    std::unique_ptr<PerformedStepMessage> message(std::size_t i) const {
        // The lock covers the whole copy, because a push from the other thread may move the
        // vector's elements. The caller gets its own deep copy and needs no lock afterwards.
        std::lock_guard lock(mutex_);
        if (i >= messages_.size()) {
            return nullptr;
        }
        auto copy = std::make_unique<PerformedStepMessage>();
        copy->create = messages_[i].create;
        copy->sopInstanceUid = messages_[i].sopInstanceUid;
        if (messages_[i].data) {
            copy->data = std::make_unique<DcmDataset>(*messages_[i].data);
        }
        return copy;
    }

private:
    class Scp : public DcmSCP {
    public:
        explicit Scp(PerformedStepPeer& owner) : owner_(owner) {}

    protected:
        OFCondition handleIncomingCommand(T_DIMSE_Message* message, const DcmPresentationContextInfo& info) override {
            const bool create = message->CommandField == DIMSE_N_CREATE_RQ;
            // Anything other than the two step requests goes to the toolkit's own handling and is
            // not recorded.
            if (!create && message->CommandField != DIMSE_N_SET_RQ) {
                return DcmSCP::handleIncomingCommand(message, info);
            }
            T_ASC_PresentationContextID context = info.presentationContextID;
            DcmDataset* received = nullptr;
            OFCondition condition = receiveDIMSEDataset(&context, &received);
            if (condition.bad()) {
                delete received;
                return condition;
            }
            PerformedStepMessage kept;
            kept.create = create;
            // The two requests carry the instance UID in different fields: N-CREATE as the
            // affected instance, N-SET as the requested one.
            kept.sopInstanceUid =
                create ? message->msg.NCreateRQ.AffectedSOPInstanceUID : message->msg.NSetRQ.RequestedSOPInstanceUID;
            // The received data set belongs to this handler, and from here kept owns it.
            kept.data.reset(received);
            {
                // Stored before the answer is sent, so a client that has its response can rely on
                // count() including the message. Refused messages are kept too. The lock is
                // released before any network output.
                std::lock_guard lock(owner_.mutex_);
                owner_.messages_.push_back(std::move(kept));
            }
            T_DIMSE_Message response;
            // Clears the whole C structure, including its union, so fields not set below are zero.
            std::memset(&response, 0, sizeof response);
            const Uint16 status = owner_.refuseWith_ != 0 ? owner_.refuseWith_ : STATUS_Success;
            if (create) {
                response.CommandField = DIMSE_N_CREATE_RSP;
                T_DIMSE_N_CreateRSP& rsp = response.msg.NCreateRSP;
                // The response must repeat the request's message ID, by which the client matches
                // the two.
                rsp.MessageIDBeingRespondedTo = message->msg.NCreateRQ.MessageID;
                OFStandard::strlcpy(rsp.AffectedSOPClassUID, UID_ModalityPerformedProcedureStepSOPClass,
                                    sizeof rsp.AffectedSOPClassUID);
                OFStandard::strlcpy(rsp.AffectedSOPInstanceUID, message->msg.NCreateRQ.AffectedSOPInstanceUID,
                                    sizeof rsp.AffectedSOPInstanceUID);
                rsp.DimseStatus = status;
                // Announces that no data set follows, in line with the null pointer passed to
                // sendDIMSEMessage.
                rsp.DataSetType = DIMSE_DATASET_NULL;
                // The flags mark which optional fields are present; without them the UIDs copied
                // above would not be sent.
                rsp.opts = O_NCREATE_AFFECTEDSOPCLASSUID | O_NCREATE_AFFECTEDSOPINSTANCEUID;
            } else {
                response.CommandField = DIMSE_N_SET_RSP;
                T_DIMSE_N_SetRSP& rsp = response.msg.NSetRSP;
                rsp.MessageIDBeingRespondedTo = message->msg.NSetRQ.MessageID;
                OFStandard::strlcpy(rsp.AffectedSOPClassUID, UID_ModalityPerformedProcedureStepSOPClass,
                                    sizeof rsp.AffectedSOPClassUID);
                OFStandard::strlcpy(rsp.AffectedSOPInstanceUID, message->msg.NSetRQ.RequestedSOPInstanceUID,
                                    sizeof rsp.AffectedSOPInstanceUID);
                rsp.DimseStatus = status;
                rsp.DataSetType = DIMSE_DATASET_NULL;
                rsp.opts = O_NSET_AFFECTEDSOPCLASSUID | O_NSET_AFFECTEDSOPINSTANCEUID;
            }
            return sendDIMSEMessage(context, &response, nullptr);
        }
        // Asked when a wait for a connection runs out, which covers an idle peer. The next method
        // covers a stop requested while an association was being served.
        OFBool stopAfterConnectionTimeout() override { return owner_.stopping_.load(); }
        OFBool stopAfterCurrentAssociation() override { return owner_.stopping_.load(); }

    private:
        PerformedStepPeer& owner_;
    };

    Scp scp_;
    std::uint16_t refuseWith_;
    std::uint16_t port_ = 0;
    bool started_ = false;
    // Atomic because the destructor's thread writes it while the accepting thread reads it without
    // the mutex.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<PerformedStepMessage> messages_;
};

}  // namespace ostrel::test
