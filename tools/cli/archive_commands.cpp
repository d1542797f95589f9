/*
 * Runs three network commands against the server given in the options: a connection check, a
 * worklist query and a batch send with optional storage commitment. Each command starts with
 * prepare, which merges the settings file and the options into one peer; its failure becomes
 * kExitUsage, while trouble after that point becomes kExitFailed. Results go to output.out and
 * problems through output.error. Sending has the longest path: store the files, stop if one was
 * not stored, let commit request and await the archive's report, then compare that report with the
 * list of stored instances.
 */
#include "archive_commands.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "archive_settings.h"
#include "commitment.h"
#include "commitment_listener.h"
#include "console_settings.h"
#include "echo.h"
#include "storage.h"
#include "worklist.h"

namespace ostrel::cli {
namespace {

// The settings travel beside the peer because callers still need the scheduled station, the
// commitment timeout and the commitment port once the peer is built.
struct Prepared {
    platform::ArchiveSettings settings;
    archive::DicomPeer peer;
};

// The settings and the peer, or an error line (then kExitUsage).
std::optional<Prepared> prepare(const ArchiveToolOptions& options, std::string_view command, const ToolOutput& output) {
    archive::quietToolkitLog();
    Prepared prepared;
    const std::filesystem::path file =
        options.settingsFile.empty() ? platform::defaultConsoleSettingsPath() : options.settingsFile;
    prepared.settings = platform::readArchiveSettings(file);
    // Problems found in the settings file are reported but do not stop the command; it goes on
    // with the values readArchiveSettings returned.
    for (const std::string& problem : prepared.settings.problems) {
        output.error(command, problem);
    }
    // The title from the options replaces the file's only after it passes the check. This must
    // come before peerFromSettings, which is handed these settings; commit later gives the same
    // field to its listener, so the override reaches that too.
    if (!options.aeTitle.empty()) {
        if (!platform::isValidAeTitle(options.aeTitle)) {
            output.error(command,
                         "--aet \"" + options.aeTitle + "\" is not 1 to 16 printable characters without a backslash");
            return std::nullopt;
        }
        prepared.settings.localAeTitle = options.aeTitle;
    }
    std::string why;
    const std::optional<platform::ServerAddress> server = platform::parseServerAddress(options.server, &why);
    if (!server) {
        output.error(command, "--server " + why);
        return std::nullopt;
    }
    prepared.peer = archive::peerFromSettings(prepared.settings, *server);
    return prepared;
}

// Nine tab-separated columns in a fixed order and without a header, so readers depend on position.
// An empty value still leaves its tab, which keeps the later columns in place. The requested
// procedure ID, the scheduled station and the modality appear only in the JSON form.
void printEntry(std::ostream& out, const archive::WorklistEntry& e) {
    out << e.patientName << '\t' << e.patientId << '\t' << e.patientBirthDate << '\t' << e.patientSex << '\t'
        << e.accessionNumber << '\t' << e.requestedProcedureDescription << '\t' << e.scheduledDate << '\t'
        << e.scheduledTime << '\t' << e.studyInstanceUid << '\n';
}

// Writes one object without a comma or line end; runWorklist adds the separators. No quotes are
// written around the values here, so jsonString has to supply them. Empty values keep their keys,
// which gives each object the same twelve.
void printEntryJson(std::ostream& out, const archive::WorklistEntry& e) {
    out << "{\"patientName\": " << jsonString(e.patientName) << ", \"patientId\": " << jsonString(e.patientId)
        << ", \"patientBirthDate\": " << jsonString(e.patientBirthDate)
        << ", \"patientSex\": " << jsonString(e.patientSex)
        << ", \"accessionNumber\": " << jsonString(e.accessionNumber)
        << ", \"requestedProcedureId\": " << jsonString(e.requestedProcedureId)
        << ", \"requestedProcedure\": " << jsonString(e.requestedProcedureDescription)
        << ", \"studyInstanceUid\": " << jsonString(e.studyInstanceUid)
        << ", \"scheduledStationAeTitle\": " << jsonString(e.scheduledStationAeTitle)
        << ", \"scheduledDate\": " << jsonString(e.scheduledDate)
        << ", \"scheduledTime\": " << jsonString(e.scheduledTime) << ", \"modality\": " << jsonString(e.modality)
        << "}";
}

// Waits for the archive's report, on the same association or at our listener.
std::optional<archive::CommitmentReport> commit(const Prepared& prepared, int port,
                                                const std::vector<archive::InstanceRef>& instances,
                                                const ToolOutput& output) {
    // This UID ties the report to the request: the listener expects it, the request carries it and
    // waitFor asks for it.
    const std::string transaction = archive::freshTransactionUid();
    std::optional<archive::CommitmentListener> listener;
    // Only a port above 0 opens a listener. With 0 or less the report can arrive only through
    // requestCommitment itself.
    if (port > 0) {
        listener.emplace(prepared.settings.localAeTitle, static_cast<std::uint16_t>(port),
                         std::vector<std::string>{prepared.peer.server.aeTitle});
        // The listener has to be running and to know the transaction before the request goes out,
        // or an archive that answers at once would find nobody ready for its report.
        if (std::string why = listener->start(); !why.empty()) {
            output.error("send", why);
            return std::nullopt;
        }
        listener->expect(transaction, prepared.peer.server.aeTitle);
    }
    const int timeout = prepared.settings.commitmentTimeoutSeconds;
    // The waiting time is spent in one place only. With a timeout of 30 seconds and a listener,
    // the request waits 0 and waitFor gets 30; without a listener the request gets all 30 and no
    // second wait follows.
    archive::CommitmentRequestResult request =
        archive::requestCommitment(prepared.peer, transaction, instances, listener ? 0 : timeout);
    if (!request.result) {
        output.error("send", request.result.message);
        return std::nullopt;
    }
    // A report that came back with the request is taken first, even when a listener is open.
    if (request.reported) {
        return request.report;
    }
    if (listener) {
        if (auto report = listener->waitFor(transaction, std::chrono::seconds(timeout))) {
            return report;
        }
        // Refusals are printed only when the wait has ended without a report, ahead of the general
        // timeout line.
        for (const std::string& refusal : listener->takeRefusals()) {
            output.error("send", refusal);
        }
    }
    output.error("send", prepared.peer.server.text() + " sent no storage commitment report within " +
                             std::to_string(timeout) + " seconds" +
                             (listener ? "" : " (is CommitmentPort set and our AE registered at the archive?)"));
    return std::nullopt;
}

}  // namespace

int runEcho(const ArchiveToolOptions& options, const ToolOutput& output) {
    const std::optional<Prepared> prepared = prepare(options, "echo", output);
    if (!prepared) {
        return kExitUsage;
    }
    const archive::PeerResult result = archive::echoServer(prepared->peer);
    if (!result) {
        output.error("echo", result.message);
        return kExitFailed;
    }
    output.out << result.message << '\n';
    return kExitOk;
}

int runWorklist(const WorklistOptions& options, const ToolOutput& output) {
    const std::optional<Prepared> prepared = prepare(options.peer, "worklist", output);
    if (!prepared) {
        return kExitUsage;
    }
    archive::WorklistQuery query;
    // The fallback asks settings that already hold any AE title given in the options, since
    // prepare has applied it.
    query.stationAeTitle = options.station.empty() ? prepared->settings.scheduledStation() : options.station;
    query.date = options.date;
    query.modality = options.modality;
    const archive::WorklistResult result = archive::queryWorklist(prepared->peer, query);
    if (!result.result) {
        output.error("worklist", result.result.message);
        return kExitFailed;
    }
    if (options.json) {
        output.out << "[";
        for (std::size_t i = 0; i < result.entries.size(); ++i) {
            // The separator goes in front of each entry except the first, so there is no trailing
            // comma and an empty result prints as []. The plain form prints nothing for an empty
            // result; both still return kExitOk.
            output.out << (i ? ",\n " : "");
            printEntryJson(output.out, result.entries[i]);
        }
        output.out << "]\n";
    } else {
        for (const archive::WorklistEntry& entry : result.entries) {
            printEntry(output.out, entry);
        }
    }
    return kExitOk;
}

int runSend(const SendOptions& options, const ToolOutput& output) {
    const std::optional<Prepared> prepared = prepare(options.peer, "send", output);
    if (!prepared) {
        return kExitUsage;
    }
    const archive::StoreBatchResult batch = archive::storeFiles(prepared->peer, options.files);
    // Starting from the association's state makes the command fail even when a broken association
    // leaves no outcomes to loop over.
    bool allStored = batch.association.ok;
    if (!batch.association) {
        output.error("send", batch.association.message);
    }
    std::vector<archive::InstanceRef> stored;
    for (const archive::StoreOutcome& outcome : batch.outcomes) {
        if (outcome.stored) {
            stored.push_back(outcome.instance);
            output.out << "stored " << outcome.file.string() << ' ' << outcome.instance.sopInstanceUid << '\n';
            // A stored file can still carry a message. It is shown, but the file counts as stored
            // and allStored is left alone.
            if (!outcome.message.empty()) {
                output.error(outcome.file.string(), outcome.message);
            }
        } else {
            allStored = false;
            // When the association failed, its message is already printed, so files that have an
            // instance UID are not reported one by one as well. A file without a UID still gets
            // its own line.
            if (batch.association.ok || outcome.instance.sopInstanceUid.empty()) {
                output.error(outcome.file.string(), outcome.message);
            }
        }
    }
    // Commitment is requested only for a complete batch: one file that was not stored ends the
    // command here, although the stored ones have been listed.
    if (!allStored) {
        return kExitFailed;
    }
    if (!options.commit) {
        return kExitOk;
    }
    // A negative commitPort leaves the choice to the settings, while an explicit 0 overrides them
    // and means no listener. With 5000 in the settings, -1 gives 5000 and 0 gives 0.
    const int port = options.commitPort >= 0 ? options.commitPort : prepared->settings.commitmentPort;
    const std::optional<archive::CommitmentReport> report = commit(*prepared, port, stored, output);
    if (!report) {
        return kExitFailed;
    }
    bool allCommitted = true;
    // The loop runs over what was stored, not over the report, so an instance the report leaves
    // out counts as not committed.
    for (const archive::InstanceRef& instance : stored) {
        const bool committed =
            std::find(report->committed.begin(), report->committed.end(), instance) != report->committed.end();
        if (committed) {
            output.out << "committed " << instance.sopInstanceUid << '\n';
            continue;
        }
        allCommitted = false;
        std::string reason = "not in the archive's commitment report";
        for (const archive::FailedInstance& failed : report->failed) {
            // Failures are matched by instance UID alone, whereas the search in committed compares
            // whole InstanceRef values. If a UID is listed twice, the last reason is the one
            // shown.
            if (failed.instance.sopInstanceUid == instance.sopInstanceUid) {
                reason = "the archive did not commit it: " + archive::failureReasonText(failed.reason);
            }
        }
        output.error(instance.sopInstanceUid, reason);
    }
    return allCommitted ? kExitOk : kExitFailed;
}

}  // namespace ostrel::cli
