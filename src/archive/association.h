#pragma once
// One association with a peer through the DICOM toolkit's SCU, with our
// timeouts and errors told in words: the server refused the connection, did not
// answer in time, or rejected the association (AE titles not known to it).
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/scu.h>

#include <string>
#include <vector>

#include "dicom_peer.h"

namespace ostrel::archive {

// Explicit VR Little Endian first, then Implicit VR Little Endian (which every peer accepts).
std::vector<std::string> uncompressedTransferSyntaxes();

// The toolkit's SCU with its message calls open to us, for the services it has no call of its own for.
class MessageScu : public DcmSCU {
public:
    using DcmSCU::receiveDIMSECommand;
    using DcmSCU::receiveDIMSEDataset;
    using DcmSCU::sendDIMSEMessage;
};

class Association {
public:
    explicit Association(const DicomPeer& peer);
    ~Association();
    Association(const Association&) = delete;
    Association& operator=(const Association&) = delete;

    // Offers `abstractSyntax` with `transferSyntaxes`; call before open().
    void offer(const std::string& abstractSyntax, const std::vector<std::string>& transferSyntaxes);
    // Empty on success, otherwise why not, for the operator.
    std::string open();
    // The accepted context for the SOP class (any transfer syntax); 0 when the peer refused it.
    T_ASC_PresentationContextID acceptedContext(const std::string& abstractSyntax);
    // A sentence for a failed exchange on the open association.
    std::string describe(const OFCondition& condition, const std::string& what) const;
    void release();
    void abort();

    MessageScu& scu() { return scu_; }
    const DicomPeer& peer() const { return peer_; }

private:
    DicomPeer peer_;
    MessageScu scu_;
    bool open_ = false;
};

}  // namespace ostrel::archive
