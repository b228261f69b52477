#pragma once

#include "providers/music_generation_provider.h"

#include <QStringList>

#include <optional>

namespace tremolark {

// Reaches into the generation service for states no stand-in job gives on demand.
struct MusicGenerationProviderPeer {
    static QString progress(const QString &status, qint64 elapsed) {
        return MusicGenerationProvider::_getCatProgressMessage(status, elapsed);
    }
    static QString errorText(const QString &failure) { return MusicGenerationProvider::_getCatMusicErrorMessage(failure); }

    // A finished job with these file names, as if the backend had listed them, without a job
    // having run: for names no stand-in job has. Each file's path is "out/" + its name.
    static void listFiles(MusicGenerationProvider &provider, const std::optional<QString> &jobId,
                          const QStringList &names, const QString &category = QStringLiteral("audio"),
                          const QString &type = QStringLiteral("MIDI")) {
        provider.m_currentJobId = jobId;
        provider.m_generatedFiles.clear();
        for (const QString &name : names) {
            GeneratedFile file(name, type, category, 4, QStringLiteral("out/") + name);
            file.m_entry = ++provider.m_lastEntry;
            provider.m_generatedFiles.append(file);
        }
    }

    // The service's observable state as given, then one notification.
    struct State {
        bool generating = false;
        QString status;
        std::optional<QString> error;
        QStringList files;
        QString category = QStringLiteral("audio");
        QString type = QStringLiteral("MIDI");
    };
    static void show(MusicGenerationProvider &provider, const State &state) {
        listFiles(provider, QStringLiteral("j1"), state.files, state.category, state.type);
        provider.m_isGenerating = state.generating;
        provider.m_statusMessage = state.status;
        provider.m_errorMessage = state.error;
        provider.notify();
    }
};

}  // namespace tremolark
