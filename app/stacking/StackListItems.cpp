/*
 * Turns stored stack files and store entries into what a list shows: title, detail line, header
 * facts and a small picture. ReadStackFacts reads only the header, and its duration text is what
 * StackItemDetail takes as `integration`; the thumbnails read the whole file. File problems end as
 * missing facts or a null image, not as exceptions, for the error types caught here.
 */
#include "app/stacking/StackListItems.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include "core/Error.h"
#include "core/Invariant.h"
#include "core/Text.h"
#include "frames/FitsReader.h"
#include "solve/PlateSolution.h"
#include "engine/stacking/BuildUpDisplay.h"
#include "app/stacking/StoredStackPictures.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

// Ticks count 100 ns steps from 1 January of year 1, so 10,000 make a millisecond. UTC keeps a
// daylight-saving change from shifting the clock time.
QDateTime CreatedClock(const DateTime& created) {
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(created.Ticks / 10'000);
}

StackFactsText ReadStackFacts(const std::string& path) {
    StackFactsText facts;
    try {
        const engine::FitsImage header = engine::FitsReader::ReadHeaderOnly(path);
        // A missing, unparsable or non-positive exposure leaves Integration empty, which
        // StackItemDetail takes as a part to leave out.
        if (const std::string* exposure = header.Header.Find("EXPTIME"))
            if (const auto seconds = engine::core::ParseDouble(engine::core::Trim(*exposure)); seconds && *seconds > 0)
                facts.Integration = QString::fromStdString(engine::stacking::BuildUpDisplay::Duration(*seconds));
        if (const auto solution = engine::solve::PlateSolution::FromFitsHeader(header.Header, header.Width, header.Height))
            facts.RotationDeg = solution->RotationDeg;
    } catch (const engine::IoError&) {
    } catch (const engine::InvalidDataError&) {
    } catch (const engine::NotSupportedError&) {
    }
    return facts;
}

QString StackItemDetail(int set, const StackEntry& entry, const QString& integration) {
    QString detail = QString::fromUtf8(StackSets::Of(set).Display) + QStringLiteral(" \u00B7 ") +
                     QString::number(entry.Frames) + QStringLiteral(" frames");
    if (!integration.isEmpty()) detail += QStringLiteral(" \u00B7 ") + integration;
    // The C locale keeps the month names English whatever the system's language.
    detail += QStringLiteral(" \u00B7 ") + QLocale::c().toString(CreatedClock(entry.Created), QStringLiteral("d MMM HH:mm"));
    if (entry.Kept) detail += QStringLiteral(" \u00B7 saved");
    return detail;
}

QString StackItemTitle(const SessionGroup& session, const QString& nights) {
    // Trimmed first, so a filter of blanks counts as none and gives the session's label; `nights`
    // is not used then.
    const QString filter = QString::fromStdString(session.Filter).trimmed();
    if (filter.isEmpty()) return session.Label();
    return nights.isEmpty() ? filter : filter + QStringLiteral(" \u00B7 ") + nights;
}

namespace {

// `size` limits the longer side when `longSide` is set, else the width. The preview is asked for
// by width, so a 3000x4000 stack with a long side of 400 gets 400 * 3000 / 4000 = 300. The product
// is taken in 64 bits, and a very narrow stack still gets one pixel.
QImage RenderRecentStack(const std::string& path, int size, bool longSide) {
    std::error_code gone;
    if (size <= 0 || !std::filesystem::exists(path, gone)) return {};
    engine::PreviewImage preview;
    try {
        engine::FitsImage image = engine::FitsReader::Read(path);
        if (image.Width <= 0 || image.Height <= 0) return {};
        // A limit on the longer side cuts a tall stack's width so its height is that side.
        const int width = !longSide || image.Width >= image.Height
                              ? size
                              : std::max(1, int(int64_t(size) * image.Width / image.Height));
        preview = StoredStackPreview(image, nullptr, width);
    } catch (const engine::IoError&) {
        return {};
    } catch (const engine::InvalidDataError&) {
        return {};
    } catch (const engine::NotSupportedError&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
    // The rows are copied raw below, so the buffer must really hold four bytes for each pixel.
    if (preview.Width <= 0 || preview.Height <= 0 ||
        preview.Bgra.size() < size_t(preview.Width) * size_t(preview.Height) * 4)
        return {};
    // RGB32 ignores the alpha byte; on a little-endian machine its pixels lie in memory as B, G,
    // R, X, which lets the rows be copied unconverted.
    QImage picture(preview.Width, preview.Height, QImage::Format_RGB32);
    for (int y = 0; y < preview.Height; ++y)
        std::memcpy(picture.scanLine(y), preview.Bgra.data() + size_t(y) * size_t(preview.Width) * 4,
                    size_t(preview.Width) * 4);
    return picture;
}

}  // namespace

QImage RecentStackThumbnail(const std::string& path, int longSide) { return RenderRecentStack(path, longSide, true); }

QImage RecentStackThumbnailAtWidth(const std::string& path, int width) { return RenderRecentStack(path, width, false); }

}  // namespace halvora::app
