/*
 * Sends a batch of DICOM files to a peer by C-STORE over one association. storeFiles first reads
 * the identity of each file with readInstanceRef, because the SOP classes found there must be
 * offered before the association is opened. It then sends file by file and turns each answer into
 * an outcome that separates a refusal by the archive from a failure to reach it. Outcomes keep the
 * order of the files, and each file that is not stored carries a reason.
 */
#include "storage.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <cstdio>

#include "association.h"

namespace ostrel::archive {
namespace {

// Pads to four digits, so 0x110 gives 0110 and 0xB007 gives B007.
std::string hex(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// Checks the length and the characters only, not how the components are formed. An empty or
// missing value fails.
bool isUid(const std::string& uid) {
    return !uid.empty() && uid.size() <= 64 &&
           std::all_of(uid.begin(), uid.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The first three tests mask off the low digits because those codes are families: 0xA702 masks to
// 0xA700 and reads as out of resources. The others are single codes and must match exactly.
std::string storeStatusText(std::uint16_t status) {
    if ((status & 0xFF00) == 0xA700) {
        return "out of resources";
    }
    if ((status & 0xFF00) == 0xA900) {
        return "the data set does not match the SOP class";
    }
    if ((status & 0xF000) == 0xC000) {
        return "cannot understand";
    }
    if (status == 0x0122) {
        return "SOP class not supported";
    }
    if (status == 0x0124) {
        return "not authorised";
    }
    if (status == 0x0110) {
        return "processing failure";
    }
    return "failed";
}

}  // namespace

// Failure shows as an empty reference, which storeFiles tests for; `error` may be null when the
// reason is not wanted.
InstanceRef readInstanceRef(const std::filesystem::path& file, std::string* error) {
    // The file meta information names the instance; the data set is not read.
    DcmMetaInfo meta;
    const OFCondition condition = meta.loadFile(file.c_str());
    if (condition.bad()) {
        if (error) {
            *error = std::string("not a DICOM file: ") + condition.text();
        }
        return {};
    }
    // The lookups need no check of their own: a missing element leaves its string empty, and isUid
    // rejects that.
    OFString sopClass, sopInstance;
    meta.findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass);
    meta.findAndGetOFString(DCM_MediaStorageSOPInstanceUID, sopInstance);
    InstanceRef ref{sopClass.c_str(), sopInstance.c_str()};
    if (!isUid(ref.sopClassUid) || !isUid(ref.sopInstanceUid)) {
        if (error) {
            *error = "the file names no valid SOP class and instance UID";
        }
        return {};
    }
    return ref;
}

StoreBatchResult storeFiles(const DicomPeer& peer, const std::vector<std::filesystem::path>& files,
                            const std::function<void(const StoreOutcome&)>& afterEach) {
    StoreBatchResult batch;
    std::vector<std::string> sopClasses;
    for (const std::filesystem::path& file : files) {
        StoreOutcome outcome;
        outcome.file = file;
        std::string why;
        outcome.instance = readInstanceRef(file, &why);
        // An unreadable file keeps its place in the batch with its reason as message, but adds no
        // SOP class to offer.
        if (outcome.instance.sopInstanceUid.empty()) {
            outcome.message = why;
        } else if (std::find(sopClasses.begin(), sopClasses.end(), outcome.instance.sopClassUid) == sopClasses.end()) {
            sopClasses.push_back(outcome.instance.sopClassUid);
        }
        batch.outcomes.push_back(std::move(outcome));
    }
    if (sopClasses.empty()) {
        batch.association = {false, "No DICOM file to store"};
        return batch;
    }
    Association association(peer);
    for (const std::string& sopClass : sopClasses) {
        association.offer(sopClass, uncompressedTransferSyntaxes());
    }
    // Files in another transfer syntax than the one agreed are converted on the way.
    association.scu().setDatasetConversionMode(OFTrue);
    // Nothing has been sent on this path, and afterEach is not called; the caller finds the
    // reasons in the returned outcomes.
    if (std::string why = association.open(); !why.empty()) {
        batch.association = {false, why};
        // Refused every SOP class asked for: that will not change by trying again.
        const bool noneAccepted = why.find("none of the services") != std::string::npos;
        // The flag rests on the wording that Association::open returns, so that text and the
        // search above must change together. Otherwise a lasting refusal would pass for a peer
        // that could not be reached.
        for (StoreOutcome& outcome : batch.outcomes) {
            // A message set earlier belongs to an unreadable file, and that reason is kept.
            if (!outcome.message.empty()) {
                continue;
            }
            outcome.message =
                noneAccepted ? peer.server.text() + " does not accept SOP class " + outcome.instance.sopClassUid : why;
            outcome.refusedByArchive = noneAccepted;
        }
        return batch;
    }
    batch.association = {true, {}};
    // Once a transfer fails, the files after it are only marked as not sent. Their
    // refusedByArchive stays false, so they count as worth another try.
    bool broken = false;
    for (StoreOutcome& outcome : batch.outcomes) {
        if (outcome.instance.sopInstanceUid.empty()) {
            continue;
        }
        if (broken) {
            outcome.message = "not sent: the association with " + peer.server.text() + " ended";
            continue;
        }
        // The peer may accept some classes and refuse others, so this is asked for each file and a
        // refusal does not stop the rest.
        const T_ASC_PresentationContextID context = association.acceptedContext(outcome.instance.sopClassUid);
        if (context == 0) {
            outcome.refusedByArchive = true;
            outcome.message = peer.server.text() + " does not accept SOP class " + outcome.instance.sopClassUid;
            if (afterEach) {
                afterEach(outcome);
            }
            continue;
        }
        Uint16 status = 0xFFFF;
        const OFCondition condition =
            association.scu().sendSTORERequest(context, outcome.file.c_str(), nullptr, status);
        if (condition.bad()) {
            outcome.message = association.describe(condition, "storage");
            broken = true;
            association.abort();
            continue;
        }
        outcome.status = status;
        // A warning counts as stored: 0xB007 masks to 0xB000, while 0xA702 masks to 0xA000 and is
        // a refusal.
        if (status == STATUS_Success || (status & 0xF000) == 0xB000) {
            outcome.stored = true;
            if (status != STATUS_Success) {
                outcome.message = peer.server.text() + " stored it with warning " + hex(status);
            }
        } else {
            outcome.refusedByArchive = true;
            outcome.message =
                peer.server.text() + " refused it: " + storeStatusText(status) + " (status " + hex(status) + ")";
        }
        if (afterEach) {
            afterEach(outcome);
        }
    }
    association.release();
    return batch;
}

}  // namespace ostrel::archive
