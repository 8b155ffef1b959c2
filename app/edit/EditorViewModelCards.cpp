// The inspector's foldable cards (one open card per tab, remembered across editors) and the tool
// settings remembered between editors, saved once a burst of changes has settled.
#include <QMetaProperty>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <set>

#include "app/edit/EditorViewModel.h"
#include "base/AppSettings.h"

namespace halvora::app {

namespace {

// One tab's cards. Key names the tab in the stored text and in openCards_; at most one entry of
// Cards is open per tab.
struct Group {
    QString Key;
    QStringList Cards;
};

// The order here is also the order in which ToggleFold writes the tabs. Each card name has to
// match a key in ORVELLA_EDITOR_CARDS, since OpenPropertyOf answers AnnotationsOpen for a name it
// does not find.
const std::vector<Group>& Groups() {
    static const std::vector<Group> groups{
        {QStringLiteral("look"),
         {QStringLiteral("stretch"), QStringLiteral("curves"), QStringLiteral("tone"), QStringLiteral("contrast"),
          QStringLiteral("bycolor")}},
        {QStringLiteral("tools"),
         {QStringLiteral("gradient"), QStringLiteral("colorcal"), QStringLiteral("stars"), QStringLiteral("sharpen"),
          QStringLiteral("denoise")}},
        {QStringLiteral("frame"), {QStringLiteral("title"), QStringLiteral("logo"), QStringLiteral("annotations")}},
    };
    return groups;
}

// Quiet time after the last change before the tools are written.
constexpr int kSaveDelayMs = 700;

// Compared with the names PropertyChanged carries, so the spelling has to be that of the
// properties. The denoise values are missing because they live in their own object, which
// LoadTools connects separately.
const std::set<QString>& RememberedNames() {
    static const std::set<QString> names{
        QStringLiteral("BlurStars"),         QStringLiteral("BlurNonstellar"),      QStringLiteral("BlurHalos"),
        QStringLiteral("BlurAutoPsf"),       QStringLiteral("BlurPsf"),             QStringLiteral("BlurCorrectOnly"),
        QStringLiteral("StarUnscreen"),      QStringLiteral("GradientMethodIndex"), QStringLiteral("GradientDivide"),
        QStringLiteral("GradientLocal"),     QStringLiteral("GradientSmoothing"),   QStringLiteral("GradientDegree"),
        QStringLiteral("GradientSmoothness")};
    return names;
}

}  // namespace

// Lays the stored text over the defaults. "look=curves,tools=" opens curves, leaves the tools tab
// with every card closed, and keeps title open for the frame tab, which the text does not mention.
std::map<QString, std::optional<QString>> EditorViewModel::OpenCardsRemembered() {
    std::map<QString, std::optional<QString>> open{{QStringLiteral("look"), QStringLiteral("stretch")},
                                                   {QStringLiteral("tools"), QStringLiteral("gradient")},
                                                   {QStringLiteral("frame"), QStringLiteral("title")}};
    const auto& stored = AppSettings::Current().EditorFolded;
    const QString text = stored ? QString::fromStdString(*stored) : QString();
    for (QString piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        piece = piece.trimmed();
        if (piece.isEmpty()) continue;
        const QStringList parts = piece.split(QLatin1Char('='));
        // A piece without exactly one "=" is skipped, so its tab keeps the default.
        if (parts.size() != 2) continue;
        for (const Group& g : Groups()) {
            if (g.Key != parts[0]) continue;
            // An empty or unknown card name closes the whole tab. If a tab appears twice, the
            // later piece wins.
            open[g.Key] = g.Cards.contains(parts[1]) ? std::optional<QString>(parts[1]) : std::nullopt;
        }
    }
    return open;
}

// A tab with every card closed holds nullopt, which equals no card name.
bool EditorViewModel::IsCardOpen(const QString& card) const {
    return std::any_of(openCards_.begin(), openCards_.end(), [&](const auto& entry) { return entry.second == card; });
}

QString EditorViewModel::OpenPropertyOf(const QString& card) {
// Expands to one comparison per card; the group argument is not needed here.
#define ORVELLA_EDITOR_CARD_PROPERTY(name, key, group) \
    if (card == QLatin1String(key)) return QStringLiteral(#name);
    ORVELLA_EDITOR_CARDS(ORVELLA_EDITOR_CARD_PROPERTY)
#undef ORVELLA_EDITOR_CARD_PROPERTY
    return QStringLiteral("AnnotationsOpen");
}

void EditorViewModel::ToggleFold(const QString& card) {
    for (const Group& g : Groups()) {
        if (!g.Cards.contains(card)) continue;
        auto& open = openCards_[g.Key];
        // Clicking the open card closes it; clicking another replaces it, which closes the
        // previous one without further work.
        open = open == card ? std::nullopt : std::optional<QString>(card);
        // One click can change two cards, so the whole tab is announced. The lookup is by name:
        // each card needs a declared property with a notify signal.
        for (const QString& each : g.Cards) {
            const QByteArray name = OpenPropertyOf(each).toLatin1();
            const int index = metaObject()->indexOfProperty(name.constData());
            const QMetaProperty property = metaObject()->property(index);
            emit PropertyChanging(PropertyNameObject(property.name()));
            property.notifySignal().invoke(this, Qt::DirectConnection);
            emit PropertyChanged(PropertyNameObject(property.name()));
        }
    }
    // Every tab is written, not just the changed one, because they share one setting. From the
    // defaults, opening curves gives "look=curves,tools=gradient,frame=title"; a closed tab is
    // written as "tools=".
    QStringList pieces;
    for (const Group& g : Groups()) pieces << g.Key + QLatin1Char('=') + openCards_[g.Key].value_or(QString());
    AppSettings::Current().EditorFolded = pieces.join(QLatin1Char(',')).toStdString();
    AppSettings::Current().Save();
}

// Meant to run once per editor: a second call would connect the signals again.
void EditorViewModel::LoadTools() {
    SetCropCentred(AppSettings::Current().CropCentred);
    if (const std::shared_ptr<SavedTools> t = AppSettings::Current().Tools) {
        SetBlurStars(std::clamp(t->BlurStars, 0.0, 1.0));
        SetBlurNonstellar(std::clamp(t->BlurNonstellar, 0.0, 1.0));
        SetBlurHalos(std::clamp(t->BlurHalos, -0.5, 0.5));
        SetBlurAutoPsf(t->BlurAutoPsf);
        // Zero, negative and NaN all fail the comparison and become 3.0.
        SetBlurPsf(t->BlurPsf > 0 ? t->BlurPsf : 3.0);
        SetBlurCorrectOnly(t->BlurCorrectOnly);
        SetStarUnscreen(t->StarUnscreen);
        SetGradientMethodIndex(std::clamp(t->GradientMethod, 0, int(GradientMethods().size()) - 1));
        SetGradientDivide(t->GradientDivide);
        SetGradientLocal(t->GradientLocal);
        SetGradientSmoothing(t->GradientSmoothing);
        // Has to follow SetGradientMethodIndex, because the upper limit depends on the method just
        // loaded. A stored degree of 5 stays 5 with method 2 and becomes 4 with the others.
        SetGradientDegree(std::clamp(t->GradientDegree, 1.0, GradientMethodIndex_ == 2 ? 6.0 : 4.0));
        SetGradientSmoothness(t->GradientSmoothness);
        engine::edit::DenoiseOptions o;
        o.Strength = t->DenoiseStrength;
        o.Iterations = std::clamp(t->DenoiseIterations, 1, 5);
        o.SeparateColor = t->DenoiseSeparateColor;
        o.SeparateFrequency = t->DenoiseSeparateFrequency;
        o.HfIntensity = t->DenoiseHfIntensity;
        o.HfColor = t->DenoiseHfColor;
        o.LfIntensity = t->DenoiseLfIntensity;
        o.LfColor = t->DenoiseLfColor;
        o.Scale = t->DenoiseScale;
        denoise_->Load(o);
    }
    // Connected only after the values are in, so that loading them does not itself schedule a
    // save.
    connect(this, &ObservableObject::PropertyChanged, this, [this](const QString& name) {
        if (RememberedNames().count(name)) ToolsChanged();
    });
    connect(denoise_, &DenoiseSettings::Changed, this, &EditorViewModel::ToolsChanged);
}

// Each call makes the waiting ones stale by raising the generation. With changes at 0, 300 and 600
// ms, the callbacks at 700 and 1000 ms find a newer number and do nothing; the one at 1300 ms
// saves.
void EditorViewModel::ToolsChanged() {
    const int generation = ++toolsGeneration_;
    auto then = [this, generation] {
        if (toolsGeneration_ == generation) SaveTools();
    };
    if (delay_)
        delay_(kSaveDelayMs, then);
    else
        QTimer::singleShot(kSaveDelayMs, this, then);
}

// Fills a new object instead of changing the shared one, so whoever still holds the earlier
// settings sees them unchanged.
void EditorViewModel::SaveTools() {
    auto t = std::make_shared<SavedTools>();
    t->BlurStars = BlurStars_;
    t->BlurNonstellar = BlurNonstellar_;
    t->BlurHalos = BlurHalos_;
    t->BlurAutoPsf = BlurAutoPsf_;
    t->BlurPsf = BlurPsf_;
    t->BlurCorrectOnly = BlurCorrectOnly_;
    t->StarUnscreen = StarUnscreen_;
    t->DenoiseStrength = denoise_->Strength();
    // Rounds to the nearest whole number; a bare cast would turn 2.9999 into 2.
    t->DenoiseIterations = int32_t(std::nearbyint(denoise_->Iterations()));
    t->DenoiseSeparateColor = denoise_->SeparateColor();
    t->DenoiseSeparateFrequency = denoise_->SeparateFrequency();
    t->DenoiseHfIntensity = denoise_->HfIntensity();
    t->DenoiseHfColor = denoise_->HfColor();
    t->DenoiseLfIntensity = denoise_->LfIntensity();
    t->DenoiseLfColor = denoise_->LfColor();
    t->DenoiseScale = denoise_->Scale();
    t->GradientMethod = GradientMethodIndex_;
    t->GradientDivide = GradientDivide_;
    t->GradientLocal = GradientLocal_;
    t->GradientSmoothing = GradientSmoothing_;
    t->GradientDegree = GradientDegree_;
    t->GradientSmoothness = GradientSmoothness_;
    AppSettings::Current().Tools = std::move(t);
    AppSettings::Current().Save();
}

}  // namespace halvora::app
