// The frame round the finished picture: the remembered settings in at start, every change
// remembered for the next picture and previewed as an overlay the canvas draws round the picture.
// The overlay renders on the thread pool; a newer request wins over an older one still running.
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

#include "app/edit/EditorViewModel.h"
#include "base/AppSettings.h"
#include "framing/Typefaces.h"
#include "shell/NightVision.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

using orvella::framing::FrameLook;
using orvella::framing::FrameStyle;
using orvella::framing::PictureFrame;

namespace {

// Passed to RenderOverlay for the preview. The "Saved at" text is worked out from the picture's
// own size and does not depend on it.
constexpr int kOverlaySide = 2400;

// Runs `change` with the hold flag set, clearing it however `change` ends.
template <typename F>
void Holding(bool& hold, F change) {
    // The flag is set and cleared, not restored to its earlier value, so calls must not be nested:
    // the inner one would end the outer hold too early.
    hold = true;
    try {
        change();
    } catch (...) {
        hold = false;
        throw;
    }
    hold = false;
}

// A missing setting and an empty one both become an empty string, so callers need only isEmpty().
QString Text(const NullableString& s) { return s ? QString::fromStdString(*s) : QString(); }


template <typename T>
const T& Clamped(const std::vector<T>& list, int index) {
    // An index outside the list is moved to the nearest end: in a list of four, -1 gives entry 0
    // and 9 gives entry 3. The list must not be empty, and the returned reference is valid only as
    // long as the list.
    return list[size_t(std::clamp(index, 0, int(list.size()) - 1))];
}

}  // namespace

QStringList EditorViewModel::FrameStyleNames() {
    QStringList names;
    for (const auto& [name, style] : PictureFrame::Styles()) names << name;
    return names;
}

// Runs through Styles() in the same order as FrameStyleNames, so one index fits the names, the
// keys and the styles. InitFrame looks up the saved style in this list.
QStringList EditorViewModel::FrameStyleKeys() {
    QStringList keys;
    for (const auto& [name, style] : PictureFrame::Styles()) keys << PictureFrame::StyleKey(style);
    return keys;
}

// The position in this list is the value of FrameAlign_, 0 to 2, which is also the range InitFrame
// clamps the saved alignment to.
QStringList EditorViewModel::FrameAlignments() {
    return {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")};
}

QStringList EditorViewModel::FrameFonts() { return orvella::framing::Families(); }

QStringList EditorViewModel::LogoPlaceNames() {
    QStringList names;
    for (const auto& [name, place] : PictureFrame::LogoPlaces()) names << name;
    return names;
}

QVariantList EditorViewModel::FrameColourList() const {
    QVariantList list;
    for (const annotate::ColourChoice& c : frameColours_) list.append(QVariant::fromValue(c));
    return list;
}

// Finds the palette entry whatever the case of the hex digits; an unknown or empty value gives the
// first colour. The palette must have been filled by InitFrame, as front() needs at least one
// entry.
annotate::ColourChoice EditorViewModel::ColourOf(const QString& hex) const {
    for (const annotate::ColourChoice& c : frameColours_)
        if (c.Hex.compare(hex, Qt::CaseInsensitive) == 0) return c;
    return frameColours_.front();
}

// A remembered font may not be installed on this machine. It is used only if its exact name is in
// the list; otherwise the fallback is taken.
QString EditorViewModel::FontOrDefault(const QString& font, const QString& fallback) {
    return !font.isEmpty() && FrameFonts().contains(font, Qt::CaseSensitive) ? font : fallback;
}

QString EditorViewModel::LogoFileName() const {
    return LogoPath_.isEmpty() ? QStringLiteral("No file chosen") : QFileInfo(LogoPath_).fileName();
}

bool EditorViewModel::HasLogoFile() const { return !LogoPath_.isEmpty(); }

// A logo is drawn only when it is switched on and a file is chosen; either one alone gives no
// logo.
std::optional<orvella::framing::FrameLogo> EditorViewModel::LogoNow() const {
    if (!LogoOn_ || LogoPath_.isEmpty()) return std::nullopt;
    orvella::framing::FrameLogo logo;
    logo.Path = LogoPath_;
    logo.Place = Clamped(PictureFrame::LogoPlaces(), LogoPlaceIndex_).second;
    logo.Size = LogoSize_;
    logo.Opacity = LogoOpacity_;
    return logo;
}

void EditorViewModel::SetLogo(const QString& path) {
    // The file is read as a trial before any member changes, so a file that cannot be read leaves
    // the present logo as it was.
    if (!PictureFrame::LogoImage(path)) {
        SetStatus(QStringLiteral("Could not read ") + QFileInfo(path).fileName() +
                      QStringLiteral(" as a picture (PNG, JPG or WebP)."),
                  true);
        return;
    }
    // Path and switch change under one hold, so the pair is saved and rendered once by the
    // FrameChanged call below, not in a half-set state after the first setter.
    Holding(frameHold_, [&] {
        SetLogoPath(path);
        SetLogoOn(true);
    });
    FrameChanged();
}

// Loads the remembered settings into the members, using the SavedFrame defaults if there are none.
// The palette and the fallback fonts come first because the setters below look values up in them.
void EditorViewModel::InitFrame() {
    const std::shared_ptr<SavedFrame> remembered = AppSettings::Current().Frame;
    const SavedFrame saved = remembered ? *remembered : SavedFrame();
    if (frameColours_.empty())
        for (const auto& [name, hex] : PictureFrame::Colours())
            frameColours_.push_back({name, hex, NightVision::Map(PictureFrame::ColourOf(hex))});
    const QStringList& installed = FrameFonts();
    const QString serif = PictureFrame::FirstFound(PictureFrame::SerifFamilies(), installed);
    const QString sans = PictureFrame::FirstFound(PictureFrame::SansFamilies(), installed);
    // Held because FrameChanged writes all the members back to the settings: a run halfway through
    // loading would overwrite remembered values with ones not loaded yet. No FrameChanged follows,
    // so loading by itself neither saves nor renders.
    Holding(frameHold_, [&] {
        // A style key that is not found gives -1. The first style is then used with its own
        // colours, alignment and spacing instead of the saved ones, which belonged to another
        // style.
        const int found = int(FrameStyleKeys().indexOf(Text(saved.Style)));
        SetFrameStyleIndex(std::max(found, 0));
        // Reads FrameStyleIndex_, so the style has to be set before this line.
        const auto defaults = PictureFrame::DefaultsOf(PictureFrame::Styles()[size_t(FrameStyleIndex_)].second);
        // Takes the part of the window title before the first separator: "M 31 · edited" gives "M
        // 31".
        SetFrameTitle(Title().section(QStringLiteral(" · "), 0, 0).trimmed());
        SetFrameTitleFont(FontOrDefault(Text(saved.TitleFont), serif));
        SetFrameSubtitleFont(FontOrDefault(Text(saved.SubtitleFont), sans));
        // Saved numbers are clamped as they are read, so a value out of range in the settings does
        // not reach the renderer.
        SetFrameTextSize(std::clamp(saved.TextSize, 0.5, 2.0));
        SetFrameBorder(std::clamp(saved.BorderWidth, 0.0, 2.5));
        SetFrameAlign(found >= 0 ? std::clamp(saved.Align, 0, 2) : defaults.Align);
        SetFrameSpaced(found >= 0 ? saved.SpacedTitle : defaults.SpacedTitle);
        SetFrameColour(ColourOf(found >= 0 ? Text(saved.FrameHex) : defaults.FrameHex));
        SetFrameLineColour(ColourOf(found >= 0 ? Text(saved.LineHex) : defaults.LineHex));
        SetFrameTextColour(ColourOf(found >= 0 ? Text(saved.TextHex) : defaults.TextHex));
        SetNotesObjects(saved.NotesObjects);
        SetNotesStars(saved.NotesStars);
        SetNotesConstellations(saved.NotesConstellations);
        SetNotesGrid(saved.NotesGrid);
        SetNotesCompass(saved.NotesCompass);
        SetNotesScaleBar(saved.NotesScaleBar);
        SetNotesDensity(std::clamp(saved.NotesDensity, 0.1, 1.0));
        SetNotesFont(FontOrDefault(Text(saved.NotesFont), sans));
        SetNotesTextSize(std::clamp(saved.NotesTextSize, 0.5, 2.0));
        // Without this an empty hex would go to ColourOf and come back as the first palette
        // colour, whatever that is.
        const auto orIvory = [](const QString& hex) { return hex.isEmpty() ? QStringLiteral("F3EEE2") : hex; };
        SetNotesMarkColour(ColourOf(orIvory(Text(saved.NotesMarkHex))));
        SetNotesTextColour(ColourOf(orIvory(Text(saved.NotesTextHex))));
        SetNotesByKind(saved.NotesByKind);
        SetNotesSpaced(saved.NotesSpaced);
        const QString logo = Text(saved.LogoPath);
        // A logo file that no longer exists is dropped. The path is set before the switch, because
        // the switch stays on only if a path is left.
        SetLogoPath(!logo.isEmpty() && QFileInfo::exists(logo) ? logo : QString());
        SetLogoOn(saved.LogoOn && !LogoPath_.isEmpty());
        // Stays at the first place when the saved key matches none of the known ones.
        int place = 0;
        for (size_t i = 0; i < PictureFrame::LogoPlaces().size(); ++i)
            if (PictureFrame::PlaceKey(PictureFrame::LogoPlaces()[i].second) == Text(saved.LogoPlace)) place = int(i);
        SetLogoPlaceIndex(place);
        SetLogoSize(std::clamp(saved.LogoSize, 2.0, 30.0));
        SetLogoOpacity(std::clamp(saved.LogoOpacity, 0.1, 1.0));
    });
}

void EditorViewModel::OnFrameStyleIndexChanged() {
    // While settings are being loaded the saved colours must stand, so the style does not bring in
    // its own.
    if (frameHold_) return;
    const int index = std::clamp(FrameStyleIndex_, 0, int(PictureFrame::Styles().size()) - 1);
    const auto defaults = PictureFrame::DefaultsOf(PictureFrame::Styles()[size_t(index)].second);
    // A style brings its own colours, alignment and spacing.
    Holding(frameHold_, [&] {
        SetFrameColour(ColourOf(defaults.FrameHex));
        SetFrameLineColour(ColourOf(defaults.LineHex));
        SetFrameTextColour(ColourOf(defaults.TextHex));
        SetFrameAlign(defaults.Align);
        SetFrameSpaced(defaults.SpacedTitle);
    });
    // Called after the hold has ended, since FrameChanged does nothing during one. All five values
    // are thus saved and rendered in one go.
    FrameChanged();
}

// Gathers the annotation settings with the sky data they are drawn from. Without sky_ there is
// nothing to place the marks by, so the result is empty even when annotations are switched on.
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
    notes.Font = NotesFont_;
    notes.MarkHex = NotesMarkColour_.Hex.isEmpty() ? QStringLiteral("F3EEE2") : NotesMarkColour_.Hex;
    notes.TextHex = NotesTextColour_.Hex.isEmpty() ? QStringLiteral("F3EEE2") : NotesTextColour_.Hex;
    notes.ByKind = NotesByKind_;
    notes.SpacedNames = NotesSpaced_;
    return notes;
}

// Builds what is to be drawn from the current members; an empty result means that no overlay is
// needed. With the frame off, annotations or a logo still need a look to carry them, so they get
// an overlay style with no border and no title.
std::optional<FrameLook> EditorViewModel::FrameLookNow() const {
    const std::optional<orvella::framing::SkyNotes> notes = NotesNow();
    const std::optional<orvella::framing::FrameLogo> logo = LogoNow();
    if (!FrameOn_) {
        if (!notes && !logo) return std::nullopt;
        // The annotations alone, over the picture.
        FrameLook bare;
        bare.Style = FrameStyle::Overlay;
        bare.FrameHex = QStringLiteral("000000");
        bare.LineHex = QStringLiteral("FFFFFF");
        bare.TextHex = QStringLiteral("FFFFFF");
        bare.BorderWidth = 0;
        bare.Align = 0;
        bare.Notes = notes;
        bare.Logo = logo;
        return bare;
    }
    FrameLook look;
    look.Notes = notes;
    look.Logo = logo;
    look.TitleFont = FrameTitleFont_;
    look.SubtitleFont = FrameSubtitleFont_;
    look.Style = PictureFrame::Styles()[size_t(std::clamp(FrameStyleIndex_, 0, int(PictureFrame::Styles().size()) - 1))].second;
    look.Title = FrameTitle_;
    look.Subtitle = FrameSubtitle_;
    // A colour with no hex set yet falls back to a fixed one, so the renderer gets a usable value
    // even before InitFrame has run.
    look.FrameHex = FrameColour_.Hex.isEmpty() ? QStringLiteral("0A0A0C") : FrameColour_.Hex;
    look.LineHex = FrameLineColour_.Hex.isEmpty() ? QStringLiteral("C9A55C") : FrameLineColour_.Hex;
    look.TextHex = FrameTextColour_.Hex.isEmpty() ? QStringLiteral("F3EEE2") : FrameTextColour_.Hex;
    look.TextSize = FrameTextSize_;
    look.BorderWidth = FrameBorder_;
    look.Align = FrameAlign_;
    look.SpacedTitle = FrameSpaced_;
    return look;
}

// The common end of every frame change: it takes the look, stores the settings, then renders. It
// does nothing during a hold, so code that uses Holding has to call it afterwards if the change is
// to be kept and shown.
void EditorViewModel::FrameChanged() {
    if (frameHold_) return;
    const std::optional<FrameLook> look = FrameLookNow();
    // The logo switched on with no logo file draws nothing yet: that is no setting to keep.
    if (!look && LogoOn_) {
        // The look is empty here, so this call clears any overlay still showing.
        RenderFrameAsync(look);
        return;
    }
    // The settings the next picture opens with; the logo and annotation members keep theirs.
    auto saved = std::make_shared<SavedFrame>(AppSettings::Current().Frame ? *AppSettings::Current().Frame : SavedFrame());
    // The style is stored by key and not by index, so the saved choice still matches if the order
    // of the styles changes. The title, the subtitle, FrameOn_ and AnnotateOn_ are not copied into
    // the saved settings.
    saved->Style = PictureFrame::StyleKey(PictureFrame::Styles()[size_t(std::clamp(FrameStyleIndex_, 0, int(PictureFrame::Styles().size()) - 1))].second).toStdString();
    saved->FrameHex = FrameColour_.Hex.toStdString();
    saved->LineHex = FrameLineColour_.Hex.toStdString();
    saved->TextHex = FrameTextColour_.Hex.toStdString();
    saved->TitleFont = FrameTitleFont_.toStdString();
    saved->SubtitleFont = FrameSubtitleFont_.toStdString();
    saved->NotesFont = NotesFont_.toStdString();
    saved->NotesMarkHex = NotesMarkColour_.Hex.toStdString();
    saved->NotesTextHex = NotesTextColour_.Hex.toStdString();
    saved->LogoOn = LogoOn_;
    saved->LogoPath = LogoPath_.toStdString();
    saved->LogoPlace = PictureFrame::PlaceKey(Clamped(PictureFrame::LogoPlaces(), LogoPlaceIndex_).second).toStdString();
    saved->LogoSize = LogoSize_;
    saved->LogoOpacity = LogoOpacity_;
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
    // A new object replaces the shared one instead of being edited in place, so anyone still
    // holding the old pointer keeps an unchanged set.
    AppSettings::Current().Frame = std::move(saved);
    AppSettings::Current().Save();
    RenderFrameAsync(look);
}

QFuture<void> EditorViewModel::RenderFrameAsync(std::optional<FrameLook> look) {
    // Counted up even when there is nothing to draw. If request 5 is rendering when the frame is
    // switched off, the number becomes 6 and the late result of 5 is dropped instead of bringing
    // the frame back.
    const int request = ++frameRequest_;
    if (!look) {
        SetFrameOverlay({});
        SetFrameMargin(QRectF());
        SetFrameSizeText(QString());
        return QtFuture::makeReadyFuture();
    }
    // The size is copied now, so the worker and the size text below use the same picture even if
    // another one is set meanwhile.
    const int w = ImageWidth_, h = ImageHeight_;
    QPointer<EditorViewModel> self(this);
    // One continuation that sees both outcomes: a failure handler chained after it would be run
    // with a dead context when the editor closes with the overlay's hand-back still queued.
    return Background([look = *look, w, h] { return PictureFrame::RenderOverlay(look, w, h, kOverlaySide); })
        .then(UiThreadObject(), GuardedByOwner(this, [this, self, request, w, h](QFuture<PictureFrame::Overlay> done) {
            // Checked before the result is read, so an outdated request that failed does not show
            // an error either.
            if (!self || request != frameRequest_) return;
            PictureFrame::Overlay overlay;
            try {
                // result() throws again here what the worker threw. The overlay already on show is
                // then left in place and the reason goes to the status line.
                overlay = done.result();
            } catch (const std::exception& e) {
                SetStatus(QStringLiteral("Could not draw the frame: ") + QString::fromUtf8(e.what()), true);
                return;
            }
            // The loop below treats each pixel as one 32-bit value, so the image must be in a
            // 32-bit format first.
            QImage pixels = overlay.Pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (NightVision::Enabled())
                for (int y = 0; y < pixels.height(); ++y) {
                    auto* row = reinterpret_cast<uint32_t*>(pixels.scanLine(y));
                    for (int x = 0; x < pixels.width(); ++x) row[x] = NightVision::Map(row[x]);
                }
            const auto& m = overlay.Margins;
            SetFrameOverlay(Bitmap(std::move(pixels)));
            // Not a rectangle but four margins packed in a QRectF: its width slot holds the right
            // margin and its height slot the bottom one.
            SetFrameMargin(QRectF(m.Left, m.Top, m.Right, m.Bottom));
            // The picture plus the margins on both sides. 4000 × 3000 with margins of 100 left,
            // top and right and 300 at the bottom reads "Saved at 4200 × 3400".
            SetFrameSizeText(QStringLiteral("Saved at %1 × %2")
                                 .arg(qRound64(m.Left + w + m.Right))
                                 .arg(qRound64(m.Top + h + m.Bottom)));
        }));
}

}  // namespace halvora::app
