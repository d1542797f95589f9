#pragma once
// Storage (C-STORE) of DICOM files on one association.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dicom_peer.h"

namespace ostrel::archive {

// The identity of one stored image, as the files and commitment name it.
struct InstanceRef {
    std::string sopClassUid;
    std::string sopInstanceUid;
    bool operator==(const InstanceRef&) const = default;
};

// Reads the SOP class and instance of a DICOM file; empty uids and the reason in *error when it is not one.
InstanceRef readInstanceRef(const std::filesystem::path& file, std::string* error);

struct StoreOutcome {
    std::filesystem::path file;
    InstanceRef instance;
    bool stored = false;
    // The archive's answer (0 success, Bxxx stored with a warning); 0xFFFF when none came.
    std::uint16_t status = 0xFFFF;
    // The archive's or our reason when not stored, a warning otherwise.
    std::string message;
    // True when the archive itself refused the file; false when it could not be asked (down, timeout),
    // which is worth trying again by itself.
    bool refusedByArchive = false;
};

struct StoreBatchResult {
    PeerResult association;              // could the association be made at all
    std::vector<StoreOutcome> outcomes;  // one per file, in order; not stored when the association failed
};

// `afterEach`, when given, is told each file's outcome as soon as the archive has answered (so a caller can
// record it before the next file goes).
StoreBatchResult storeFiles(const DicomPeer& peer, const std::vector<std::filesystem::path>& files,
                            const std::function<void(const StoreOutcome&)>& afterEach = {});

}  // namespace ostrel::archive
