// The frame round the finished picture: the remembered settings in at start, every change
// remembered for the next picture and previewed as an overlay the canvas draws round the picture.
// The overlay renders on the thread pool; a newer request wins over an older one still running.
#include <QPointer>

#include <algorithm>

#include "app/edit/EditorViewModel.h"
#include "base/AppSettings.h"
#include "shell/NightVision.h"

namespace halvora::app {

using orvella::framing::FrameLook;
using orvella::framing::FrameStyle;
using orvella::framing::PictureFrame;

namespace {

constexpr int kOverlaySide = 2400;

// Runs `change` with the hold flag set, clearing it however `change` ends.
template <typename F>
void Holding(bool& hold, F change) {
    hold = true;
    try {
        change();
    } catch (...) {
        hold = false;
        throw;
    }
    hold = false;
}

QString KeyOf(FrameStyle style) {
    switch (style) {
        case FrameStyle::Gallery: return QStringLiteral("Gallery");
        case FrameStyle::Museum: return QStringLiteral("Museum");
        case FrameStyle::Instant: return QStringLiteral("Instant");
        case FrameStyle::Caption: return QStringLiteral("Caption");
        case FrameStyle::Overlay: return QStringLiteral("Overlay");
    }
    return QStringLiteral("Gallery");
}

// The hex of the colour list's entry equal to `hex` (ignoring case), else the first colour's.
QString ListedHex(const QString& hex) {
    const auto& colours = PictureFrame::Colours();
    for (const auto& [name, value] : colours)
        if (value.compare(hex, Qt::CaseInsensitive) == 0) return value;
    return colours.front().second;
}

QString Text(const NullableString& s) { return s ? QString::fromStdString(*s) : QString(); }

}  // namespace

QStringList EditorViewModel::FrameStyleNames() {
    QStringList names;
    for (const auto& [name, style] : PictureFrame::Styles()) names << name;
    return names;
}

QStringList EditorViewModel::FrameStyleKeys() {
    QStringList keys;
    for (const auto& [name, style] : PictureFrame::Styles()) keys << KeyOf(style);
    return keys;
}

QStringList EditorViewModel::FrameAlignments() {
    return {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")};
}

void EditorViewModel::InitFrame() {
    const std::shared_ptr<SavedFrame> remembered = AppSettings::Current().Frame;
    const SavedFrame saved = remembered ? *remembered : SavedFrame();
    Holding(frameHold_, [&] {
        const int found = int(FrameStyleKeys().indexOf(Text(saved.Style)));
        SetFrameStyleIndex(std::max(found, 0));
        const auto defaults = PictureFrame::DefaultsOf(PictureFrame::Styles()[size_t(FrameStyleIndex_)].second);
        SetFrameTitle(Title().section(QStringLiteral(" · "), 0, 0).trimmed());
        SetFrameTextSize(std::clamp(saved.TextSize, 0.5, 2.0));
        SetFrameBorder(std::clamp(saved.BorderWidth, 0.0, 2.5));
        SetFrameAlign(found >= 0 ? std::clamp(saved.Align, 0, 2) : defaults.Align);
        SetFrameSpaced(found >= 0 ? saved.SpacedTitle : defaults.SpacedTitle);
        frameHex_ = ListedHex(found >= 0 ? Text(saved.FrameHex) : defaults.FrameHex);
        lineHex_ = ListedHex(found >= 0 ? Text(saved.LineHex) : defaults.LineHex);
        textHex_ = ListedHex(found >= 0 ? Text(saved.TextHex) : defaults.TextHex);
        SetNotesObjects(saved.NotesObjects);
        SetNotesStars(saved.NotesStars);
        SetNotesConstellations(saved.NotesConstellations);
        SetNotesGrid(saved.NotesGrid);
        SetNotesCompass(saved.NotesCompass);
        SetNotesScaleBar(saved.NotesScaleBar);
        SetNotesDensity(std::clamp(saved.NotesDensity, 0.1, 1.0));
        SetNotesTextSize(std::clamp(saved.NotesTextSize, 0.5, 2.0));
        SetNotesByKind(saved.NotesByKind);
        SetNotesSpaced(saved.NotesSpaced);
    });
}

void EditorViewModel::OnFrameStyleIndexChanged() {
    if (frameHold_) return;
    const int index = std::clamp(FrameStyleIndex_, 0, int(PictureFrame::Styles().size()) - 1);
    const auto defaults = PictureFrame::DefaultsOf(PictureFrame::Styles()[size_t(index)].second);
    // A style brings its own colours, alignment and spacing.
    Holding(frameHold_, [&] {
        frameHex_ = ListedHex(defaults.FrameHex);
        lineHex_ = ListedHex(defaults.LineHex);
        textHex_ = ListedHex(defaults.TextHex);
        SetFrameAlign(defaults.Align);
        SetFrameSpaced(defaults.SpacedTitle);
    });
    FrameChanged();
}

std::optional<orvella::framing::SkyNotes> EditorViewModel::NotesNow() const {
    if (!AnnotateOn_ || !sky_) return std::nullopt;
    orvella::framing::SkyNotes notes;
    notes.Sky = sky_;
    notes.ArcsecPerPixel = skyArcsecPerPixel_;
    notes.Objects = NotesObjects_;
    notes.Stars = NotesStars_;
    notes.Constellations = NotesConstellations_;
    notes.Grid = NotesGrid_;
    notes.Compass = NotesCompass_;
    notes.ScaleBar = NotesScaleBar_;
    notes.Density = NotesDensity_;
    notes.TextSize = NotesTextSize_;
    notes.MarkHex = QStringLiteral("F3EEE2");
    notes.TextHex = QStringLiteral("F3EEE2");
    notes.ByKind = NotesByKind_;
    notes.SpacedNames = NotesSpaced_;
    return notes;
}

std::optional<FrameLook> EditorViewModel::FrameLookNow() const {
    const std::optional<orvella::framing::SkyNotes> notes = NotesNow();
    if (!FrameOn_) {
        if (!notes) return std::nullopt;
        // The annotations alone, over the picture.
        FrameLook bare;
        bare.Style = FrameStyle::Overlay;
        bare.FrameHex = QStringLiteral("000000");
        bare.LineHex = QStringLiteral("FFFFFF");
        bare.TextHex = QStringLiteral("FFFFFF");
        bare.BorderWidth = 0;
        bare.Align = 0;
        bare.Notes = notes;
        return bare;
    }
    FrameLook look;
    look.Notes = notes;
    look.Style = PictureFrame::Styles()[size_t(std::clamp(FrameStyleIndex_, 0, int(PictureFrame::Styles().size()) - 1))].second;
    look.Title = FrameTitle_;
    look.Subtitle = FrameSubtitle_;
    look.FrameHex = frameHex_.isEmpty() ? QStringLiteral("0A0A0C") : frameHex_;
    look.LineHex = lineHex_.isEmpty() ? QStringLiteral("C9A55C") : lineHex_;
    look.TextHex = textHex_.isEmpty() ? QStringLiteral("F3EEE2") : textHex_;
    look.TextSize = FrameTextSize_;
    look.BorderWidth = FrameBorder_;
    look.Align = FrameAlign_;
    look.SpacedTitle = FrameSpaced_;
    return look;
}

void EditorViewModel::FrameChanged() {
    if (frameHold_) return;
    const std::optional<FrameLook> look = FrameLookNow();
    // The settings the next picture opens with; the logo and annotation members keep theirs.
    auto saved = std::make_shared<SavedFrame>(AppSettings::Current().Frame ? *AppSettings::Current().Frame : SavedFrame());
    saved->Style = KeyOf(PictureFrame::Styles()[size_t(std::clamp(FrameStyleIndex_, 0, int(PictureFrame::Styles().size()) - 1))].second).toStdString();
    saved->FrameHex = frameHex_.toStdString();
    saved->LineHex = lineHex_.toStdString();
    saved->TextHex = textHex_.toStdString();
    saved->TextSize = FrameTextSize_;
    saved->BorderWidth = FrameBorder_;
    saved->Align = FrameAlign_;
    saved->SpacedTitle = FrameSpaced_;
    saved->NotesObjects = NotesObjects_;
    saved->NotesStars = NotesStars_;
    saved->NotesConstellations = NotesConstellations_;
    saved->NotesGrid = NotesGrid_;
    saved->NotesCompass = NotesCompass_;
    saved->NotesScaleBar = NotesScaleBar_;
    saved->NotesDensity = NotesDensity_;
    saved->NotesTextSize = NotesTextSize_;
    saved->NotesByKind = NotesByKind_;
    saved->NotesSpaced = NotesSpaced_;
    AppSettings::Current().Frame = std::move(saved);
    AppSettings::Current().Save();
    RenderFrameAsync(look);
}

QFuture<void> EditorViewModel::RenderFrameAsync(std::optional<FrameLook> look) {
    const int request = ++frameRequest_;
    if (!look) {
        SetFrameOverlay({});
        SetFrameMargin(QRectF());
        SetFrameSizeText(QString());
        return QtFuture::makeReadyFuture();
    }
    const int w = ImageWidth_, h = ImageHeight_;
    QPointer<EditorViewModel> self(this);
    return Background([look = *look, w, h] { return PictureFrame::RenderOverlay(look, w, h, kOverlaySide); })
        .then(this, [this, self, request, w, h](PictureFrame::Overlay overlay) {
            if (!self || request != frameRequest_) return;
            QImage pixels = overlay.Pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (NightVision::Enabled())
                for (int y = 0; y < pixels.height(); ++y) {
                    auto* row = reinterpret_cast<uint32_t*>(pixels.scanLine(y));
                    for (int x = 0; x < pixels.width(); ++x) row[x] = NightVision::Map(row[x]);
                }
            const auto& m = overlay.Margins;
            SetFrameOverlay(Bitmap(std::move(pixels)));
            SetFrameMargin(QRectF(m.Left, m.Top, m.Right, m.Bottom));
            SetFrameSizeText(QStringLiteral("Saved at %1 × %2")
                                 .arg(qRound64(m.Left + w + m.Right))
                                 .arg(qRound64(m.Top + h + m.Bottom)));
        })
        .onFailed(this, [this, self, request](const std::exception& e) {
            if (self && request == frameRequest_)
                SetStatus(QStringLiteral("Could not draw the frame: ") + QString::fromUtf8(e.what()), true);
        });
}

}  // namespace halvora::app
