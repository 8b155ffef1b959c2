// The theme's rules, in list order. Brush values name keys of the theme (AppBgBrush...) or of the
// colour dictionary (C_...); "Transparent" is #00FFFFFF.
#include <string>
#include <vector>

#include "shell/StyleResolver.h"

namespace halvora::app {

namespace {

// One rule as plain literals, which lets the table be constexpr; ThemeRules() turns each entry
// into a StyleRule on its first call. The text is not checked while compiling, so a misspelt
// property or colour key passes through the parser unchanged.
struct RuleText {
    // Runs from 1 to 99 in step with the entry's position. The parser only copies it and neither
    // checks nor sorts by it, so an inserted rule means renumbering those below.
    int Number;
    // Copied as it stands, without trimming. A dot introduces a class, a colon a state, and a
    // trailing " / part" means a button's painted box. Where a comma joins alternatives, each
    // spells out its own classes, states and part, as in rule 77.
    const char* Selector;
    // Split at every ';' and then at the item's first '=', so a value may hold commas and spaces
    // but no semicolon, for which there is no escape. "Transitions=Background 120ms,
    // RenderTransform 120ms" is therefore one setting.
    const char* Settings;  // "Name=value; Name=value"
};

// Entries reach the list in the order written here. A control and its painted box have separate
// rules, so a look meant for both is written twice: rules 37 and 38 give the accent button and its
// part the same background, border and foreground. Shadow values carry their colour inside a
// longer string, as in "0 0 0 2 #7C5CBF", so a search for the key C_7C5CBF does not find those
// uses.
constexpr RuleText kRules[] = {
    {1, "Window", "Background=AppBgBrush; Foreground=TextPrimaryBrush; FontSize=13"},
    {2, "TextBlock.muted", "Foreground=TextMutedBrush; FontSize=11"},
    {3, "FlyoutPresenter.scaled", "MaxWidth=1600; MaxHeight=1200"},
    {4, "Border.quiet", "Opacity=0.55"},
    {5, "Button.colhead", "Background=Transparent; BorderThickness=0; Padding=0; MinHeight=0; Cursor=Hand; HorizontalAlignment=Left"},
    {6, "Button.colhead / part", "Background=Transparent"},
    {7, "Button.colhead:pointerover TextBlock", "Foreground=C_E6EDF3"},
    {8, "Button.rowmove", "Background=Transparent; BorderBrush=C_3A4452; BorderThickness=1; CornerRadius=6; Padding=10,3,10,3; MinHeight=0; FontSize=12; FontWeight=SemiBold; Cursor=Hand"},
    {9, "Button.rowmove.warn", "Foreground=WarnBrush; BorderBrush=C_6B5520"},
    {10, "Button.rowmove.warn / part", "Foreground=WarnBrush"},
    {11, "Button.rowlink", "Background=Transparent; BorderThickness=0; Padding=0; MinHeight=0; Cursor=Hand"},
    {12, "Button.rowlink / part", "Background=Transparent"},
    {13, "Button.rowlink:pointerover TextBlock", "TextDecorations=underline"},
    {14, "Button.feature", "Background=C_141A23; BorderBrush=C_222A36; CornerRadius=10; Padding=16,15,16,15; HorizontalAlignment=Stretch; VerticalAlignment=Stretch; HorizontalContentAlignment=Stretch; VerticalContentAlignment=Stretch; MinHeight=168; Cursor=Hand"},
    {15, "Button.link", "Background=Transparent; BorderBrush=Transparent; BorderThickness=0; Padding=0,2,0,2; MinHeight=0; FontSize=11; Foreground=C_7E8CA0; Cursor=Hand"},
    {16, "Button.link / part", "Background=Transparent; TextDecorations=underline"},
    {17, "Button.link.good / part", "Foreground=GoodBrush"},
    {18, "Button.link.warn / part", "Foreground=WarnBrush"},
    {19, "Button.link.bad / part", "Foreground=BadBrush"},
    {20, "Button.link:disabled / part", "Background=Transparent; Foreground=C_5A6370; TextDecorations=none"},
    {21, "Border.tile", "Transitions=Background 120ms, RenderTransform 120ms"},
    {22, "Border.tile:pointerover", "Background=C_151C27; RenderTransform=translateY(-2px)"},
    {23, "Border.tile.selected", "Background=C_1E2A3C; BoxShadow=0 0 0 2 #7C5CBF"},
    {24, "TextBlock.warn", "Foreground=WarnBrush"},
    {25, "TextBlock.h1", "FontSize=16; FontWeight=Bold"},
    {26, "TextBlock.section", "FontSize=12; FontWeight=SemiBold"},
    {27, "TextBlock.label", "Foreground=TextMutedBrush; FontSize=10.5; FontWeight=SemiBold; LetterSpacing=0.8"},
    {28, "DataGridCell TextBlock", "FontFeatures=tnum"},
    {29, "TextBlock.metric", "FontFeatures=tnum; FontSize=12; FontWeight=SemiBold; Foreground=TextPrimaryBrush"},
    {30, "Border.card", "Background=PanelBgBrush; BorderBrush=PanelBorderBrush; BorderThickness=1; CornerRadius=10"},
    {31, "Border.chip", "Background=C_141A23; BorderBrush=C_222A36; BorderThickness=1; CornerRadius=8; Padding=12,5,12,5"},
    {32, "Button", "CornerRadius=6; Padding=14,7,14,7; Background=C_1A2029; BorderBrush=C_2A3340; BorderThickness=1; Foreground=TextPrimaryBrush"},
    {33, "Button / part", "Transitions=Background 120ms, BorderBrush 120ms"},
    {34, "TextBlock.working", "Animation=working"},
    {35, "Button:pointerover / part", "Background=C_232B38; BorderBrush=C_39424F"},
    {36, "Button.feature:pointerover / part", "Background=C_1A212C; BorderBrush=C_3E4855"},
    {37, "Button.accent", "Background=AccentBrush; BorderBrush=AccentBrush; Foreground=C_FFFFFF; FontWeight=SemiBold"},
    {38, "Button.accent / part", "Background=AccentBrush; BorderBrush=AccentBrush; Foreground=C_FFFFFF"},
    {39, "Button.accent:pointerover / part", "Background=AccentHoverBrush; BorderBrush=AccentHoverBrush"},
    {40, "Button.accent:disabled / part", "Background=C_3A3350; BorderBrush=C_3A3350"},
    {41, "Button.danger", "Background=C_3A1A1C; BorderBrush=C_7A2E31; Foreground=C_FF8A84"},
    {42, "Button.link:pointerover / part", "Background=Transparent; BorderBrush=Transparent; Foreground=C_B9C6D4"},
    {43, "Button.danger:pointerover / part", "Background=C_4A2024; BorderBrush=C_9A3A3E"},
    {44, "TextBox", "CornerRadius=6; Background=C_0C1017; BorderBrush=C_2A3340; BorderThickness=1; Padding=10,6,10,6; MinHeight=34"},
    {45, "CheckBox", "Foreground=TextPrimaryBrush"},
    {46, "DataGrid", "Background=Transparent; BorderThickness=0; RowBackground=Transparent; HorizontalGridLinesBrush=C_1A212C; GridLinesVisibility=Horizontal; RowHeight=28; ColumnHeaderHeight=34; FontSize=12"},
    {47, "DataGridColumnHeader", "Background=C_141A23; Foreground=TextMutedBrush; FontSize=11; FontWeight=SemiBold; Padding=6,0,6,0; HorizontalContentAlignment=Stretch; BorderBrush=C_222A36; BorderThickness=0,0,0,1"},
    {48, "DataGridCell", "Padding=4,0,4,0; BorderThickness=0"},
    {49, "ToggleButton", "CornerRadius=6; Padding=11,5,11,5; Background=C_151A23; BorderBrush=C_222A36; BorderThickness=1; Foreground=TextMutedBrush; FontSize=12"},
    {50, "ToggleButton:pointerover / part", "Background=C_1B212B"},
    {51, "ToggleButton:checked / part", "Background=C_2A2140; BorderBrush=AccentBrush"},
    {52, "ToggleButton.blink:not(:disabled)", "Background=C_2A2140; BorderBrush=AccentBrush; Foreground=C_C0AEE8; FontWeight=SemiBold"},
    {53, "ToggleButton.blink:not(:disabled):pointerover / part", "Background=C_3A3350; BorderBrush=AccentHoverBrush; Foreground=C_FFFFFF"},
    {54, "ToggleButton.blink:checked / part", "Background=AccentBrush; BorderBrush=AccentBrush; Foreground=C_FFFFFF"},
    {55, "ToggleButton.blink:checked:pointerover / part", "Background=AccentHoverBrush; BorderBrush=AccentHoverBrush"},
    {56, "ToggleButton.tab", "Background=Transparent; BorderBrush=Transparent; BorderThickness=0,0,0,2; CornerRadius=0; Padding=14,6,14,6; FontSize=13; FontWeight=SemiBold; Foreground=TextMutedBrush"},
    {57, "ToggleButton.tab:pointerover / part", "Background=C_151A23"},
    {58, "ToggleButton.tab:checked / part", "Background=Transparent; BorderBrush=AccentBrush"},
    {59, "ToggleButton.tab:checked", "Foreground=TextPrimaryBrush"},
    {60, "Button.icon", "Padding=9,6,9,6; FontSize=15; MinWidth=0"},
    {61, "Path.icon", "Width=24; Height=24; Stroke=ButtonForeground; StrokeThickness=2.1; StrokeLineCap=Round; StrokeJoin=Round"},
    {62, "Path.iconfill", "Width=24; Height=24; Fill=ButtonForeground"},
    {63, "Viewbox.icon", "Width=16; Height=16"},
    {64, "Button.nextstep", "Background=C_232C42; BorderBrush=C_3B4A6B; BorderThickness=1; CornerRadius=8; Padding=14,7,14,7; FontSize=13.5; FontWeight=SemiBold; Cursor=Hand"},
    {65, "Button.nextstep:pointerover / part", "Background=C_2E3A57; BorderBrush=C_7C5CBF"},
    {66, "Border.segment", "Background=C_0A0D13; BorderBrush=C_1F2632; BorderThickness=1; CornerRadius=8; Padding=2"},
    {67, "Border.segment.views", "BorderBrush=C_5A4690"},
    {68, "Border.viewglow", "CornerRadius=8; BorderThickness=2; BorderBrush=C_A48BE6; BoxShadow=0 0 10 1 #667C5CBF; Margin=-1; IsHitTestVisible=false; Opacity=0"},
    {69, "Border.viewglow.pulse", "Opacity=0.9"},
    {70, "ToggleButton.seg", "Background=Transparent; BorderThickness=0; CornerRadius=6; Padding=10,5,10,5; MinHeight=28; VerticalContentAlignment=Center"},
    {71, "ToggleButton.seg.view", "Padding=11,7,11,7; MinHeight=34"},
    {72, "ToggleButton.seg.view Viewbox.icon", "Width=19; Height=19"},
    {73, "ToggleButton.seg:pointerover / part", "Background=C_161C26"},
    {74, "ToggleButton.seg:checked / part", "Background=C_262B3A; BorderBrush=Transparent"},
    {75, "ToggleButton.seg:checked", "Foreground=TextPrimaryBrush"},
    {76, "ToggleButton.side, Button.side", "Width=60; MinHeight=54; Padding=0,7,0,6; Background=Transparent; BorderThickness=0; CornerRadius=0; HorizontalContentAlignment=Stretch; Foreground=TextMutedBrush"},
    {77, "ToggleButton.side:pointerover / part, Button.side:pointerover / part", "Background=C_161C26"},
    {78, "ToggleButton.side:pointerover, Button.side:pointerover", "Foreground=TextPrimaryBrush"},
    {79, "ToggleButton.side:checked / part", "Background=C_1B2230; BorderBrush=Transparent"},
    {80, "ToggleButton.side:checked", "Foreground=TextPrimaryBrush"},
    {81, "ToggleButton.side:disabled, Button.side:disabled", "Opacity=0.35"},
    {82, ":is(Button).side Viewbox.icon", "Width=20; Height=20"},
    {83, ":is(Button).side TextBlock.sidelabel", "FontSize=10.5; HorizontalAlignment=Center; Margin=0,4,0,0"},
    {84, "ToggleButton.side Border.sidemark", "Width=3; CornerRadius=0,2,2,0; HorizontalAlignment=Left; Margin=0,-7,0,-6; Background=AccentBrush; IsVisible=false"},
    {85, "ToggleButton.side:checked Border.sidemark", "IsVisible=true"},
    {86, "Button.tool", "Background=Transparent; BorderThickness=0; Padding=7,6,7,6; Foreground=TextMutedBrush"},
    {87, "Button.tool:pointerover / part", "Background=C_1B212B"},
    {88, "Button.tool:pointerover", "Foreground=TextPrimaryBrush"},
    {89, "Button.fold", "Padding=4; MinHeight=0; MinWidth=0"},
    {90, "Button.menuitem", "Background=Transparent; BorderThickness=0; Padding=10,6,10,6; CornerRadius=6; HorizontalAlignment=Stretch; HorizontalContentAlignment=Stretch"},
    {91, "Button.menuitem / part", "Transitions=none"},
    {92, "Button.menuitem:pointerover / part", "Background=C_1B212B; BorderBrush=Transparent"},
    {93, "Button.recent", "Background=Transparent; BorderThickness=0; Padding=10,5,10,5; CornerRadius=6"},
    {94, "Button.recent:pointerover / part", "Background=C_1B212B"},
    {95, "Button.stop", "Background=C_D1383A; BorderBrush=C_D1383A; Foreground=C_FFFFFF; FontWeight=SemiBold"},
    {96, "Button.stop:pointerover / part", "Background=C_E5484A; BorderBrush=C_E5484A"},
    {97, "ListBox", "Background=Transparent; BorderThickness=0"},
    {98, "ListBoxItem", "Padding=8,4,8,4; CornerRadius=6; Margin=0,1,0,1"},
    {99, "Expander", "Background=Transparent"},
};

// Cuts spaces from both ends and keeps those inside, so "0 0 0 2 #7C5CBF" stays whole. Only the
// space character counts; a tab or line break would remain in the name or value.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    // Empty or all-space text has no first character to keep. Without this return, substr would be
    // given npos as its start and throw std::out_of_range.
    if (first == std::string::npos) return {};
    // The last index is inclusive, hence the + 1. For " FontSize" first is 1 and the last
    // non-space index is 8, so 8 - 1 + 1 = 8 characters are kept.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// Returns a reference to one const list that is never rebuilt, so callers need no copy and
// references into it stay valid between calls.
const std::vector<StyleRule>& ThemeRules() {
    // The lambda runs at the first call, and C++ makes other threads arriving meanwhile wait for
    // it. If it throws, the list counts as not built and the next call tries again.
    static const std::vector<StyleRule> rules = [] {
        std::vector<StyleRule> list;
        for (const RuleText& text : kRules) {
            // Starts without settings; the loop below appends them in written order. A property
            // named twice in one rule would give two entries, as nothing here merges them.
            StyleRule rule{text.Number, text.Selector, {}};
            std::string settings = text.Settings;
            size_t start = 0;
            // An empty settings string gives no pass at all. A semicolon at the very end adds no
            // empty item, because start then equals the size.
            while (start < settings.size()) {
                // In rule 2, "Foreground=TextMutedBrush; FontSize=11" has 38 characters and its
                // semicolon at index 25. The first item is characters 0 to 24 and start moves to
                // 26; the second search finds nothing, so the item is " FontSize=11", its leading
                // space left for Trim.
                size_t end = settings.find(';', start);
                // The last item has no semicolon after it. If end stayed npos, end + 1 would wrap
                // round to 0 and the loop would begin again at the first item, without end.
                if (end == std::string::npos) end = settings.size();
                const std::string item = settings.substr(start, end - start);
                const size_t eq = item.find('=');
                // An item without '=' is dropped without a message, be it the empty text between
                // two semicolons or a bare name. "Name=" is kept, with an empty value.
                if (eq != std::string::npos) rule.Settings.emplace_back(Trim(item.substr(0, eq)), Trim(item.substr(eq + 1)));
                // Steps over the semicolon. After the last item this gives size + 1, which is why
                // the loop tests with < and not with !=.
                start = end + 1;
            }
            list.push_back(std::move(rule));
        }
        return list;
    }();
    return rules;
}

}  // namespace halvora::app
