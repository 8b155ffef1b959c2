/*
 * Turns a finished stack and its session details into an ordered list of FITS cards, then hands
 * that list and the image planes to the FITS writer. Cards gathers everything through one list
 * that holds a keyword once, so the order of its steps decides who wins: fixed cards, session
 * details, the frame header, values worked out from the stack, and last the WCS cards, which
 * override the rest. BinFactor tells Cards whether pixel size and binning from a frame header have
 * to be restated for a super-pixel stack.
 */
#include "engine/stacking/StackedFile.h"

#include <algorithm>

#include "core/Invariant.h"
#include "core/Text.h"

namespace halvora::engine::stacking {

namespace {

// Keyword → value in order of first insertion; a later insert replaces the value in place.
class OrderedCards {
public:
    void Set(const std::string& keyword, std::string value) {
        // Keys are compared and stored in upper case, so "Filter" and "FILTER" land on the same
        // card.
        const std::string key = core::ToUpperInvariant(keyword);
        for (auto& card : cards_)
            if (card.first == key) {
                card.second = std::move(value);
                return;
            }
        cards_.emplace_back(key, std::move(value));
    }
    // Moves the list out, so this has to be the last call on the object.
    std::vector<FitsWriter::CardValue> Take() { return std::move(cards_); }

private:
    std::vector<FitsWriter::CardValue> cards_;
};

std::string TrimmedText(std::string_view text) { return std::string(core::Trim(text)); }

}  // namespace

int32_t StackedFile::BinFactor(const StackResult& stack) {
    return stack.Planes.size() == 3 && !stack.FullResolution ? 2 : 1;
}

std::vector<FitsWriter::CardValue> StackedFile::Cards(const StackResult& stack, const StackedFileDetails& details) {
    OrderedCards cards;
    const int32_t used = stack.UsedFrames();
    cards.Set("IMAGETYP", "Master Light");
    cards.Set("NCOMBINE", std::to_string(used));
    cards.Set("SOFTWARE", "Orvella");
    const std::pair<const char*, const std::string*> session[] = {
        {"OBJECT", &details.Object}, {"FILTER", &details.Filter}, {"INSTRUME", &details.Instrument},
        {"DATE-OBS", &details.DateObs}};
    // A detail that is empty or only blanks gets no card, which leaves the place open for later
    // cards.
    for (const auto& [keyword, value] : session)
        if (auto text = TrimmedText(*value); !text.empty()) cards.Set(keyword, text);

    const int32_t bin = BinFactor(stack);
    if (details.FrameHeader) {
        for (const char* keyword :
             {"XPIXSZ", "YPIXSZ", "FOCALLEN", "GAIN", "OFFSET", "XBINNING", "YBINNING", "TELESCOP"}) {
            const std::string* found = details.FrameHeader->Find(keyword);
            if (!found) continue;
            std::string text = TrimmedText(*found);
            if (text.empty()) continue;
            const std::string_view key(keyword);
            // One super-pixel spans two sensor pixels each way, so a header pixel size of 3.76 is
            // written as 7.52. Text that does not parse as a number is carried over unchanged.
            if (bin == 2 && (key == "XPIXSZ" || key == "YPIXSZ")) {
                if (auto size = core::ParseDouble(text)) text = core::FormatTrimmed(*size * 2, 3);
            } else if (bin == 2 && (key == "XBINNING" || key == "YBINNING")) {
                text = "2";
            }
            cards.Set(keyword, text);
        }
    }
    if (stack.Planes.size() == 3) {
        // A channel without a stored gain counts as 1.0, so a colour stack has all three gain
        // cards.
        auto gain = [&](size_t c) { return c < stack.ChannelGains.size() ? stack.ChannelGains[c] : 1.0; };
        cards.Set(std::string(StackKeywords::GainRed), core::FormatTrimmed(gain(0), 4));
        cards.Set(std::string(StackKeywords::GainGreen), core::FormatTrimmed(gain(1), 4));
        cards.Set(std::string(StackKeywords::GainBlue), core::FormatTrimmed(gain(2), 4));
    }
    if (details.TotalExposure > 0) cards.Set("EXPTIME", core::FormatTrimmed(details.TotalExposure, 3));

    // Negative sizes become 0, and widening before the multiplication keeps a large image from
    // overflowing 32 bits.
    const size_t pixels = size_t(std::max(stack.Width, 0)) * size_t(std::max(stack.Height, 0));
    const bool counted = pixels > 0 && (stack.Coverage.size() == pixels || stack.CoverageCounts.size() == pixels);
    if (counted && used > 1) {
        const CoveredBox box = stack.WellCoveredRegion(0.85);
        // A box narrower or lower than half the image is not recorded at all.
        if (box.Width >= stack.Width / 2 && box.Height >= stack.Height / 2) {
            cards.Set(std::string(StackKeywords::CoveredX0), std::to_string(box.X));
            cards.Set(std::string(StackKeywords::CoveredY0), std::to_string(box.Y));
            // The end cards name the last covered pixel, not the one after it: X 10 with Width 100
            // gives 109.
            cards.Set(std::string(StackKeywords::CoveredX1), std::to_string(box.X + box.Width - 1));
            cards.Set(std::string(StackKeywords::CoveredY1), std::to_string(box.Y + box.Height - 1));
        }
    }
    for (const auto& [keyword, value] : details.WcsCards) cards.Set(keyword, value);
    return cards.Take();
}

void StackedFile::Write(const std::filesystem::path& path, const StackResult& stack, const StackedFileDetails& details,
                        std::stop_token cancel) {
    const auto cards = Cards(stack, details);
    FitsWriter::WritePlanes(path, stack.Planes, stack.Width, stack.Height, cards, std::move(cancel));
}

}  // namespace halvora::engine::stacking
