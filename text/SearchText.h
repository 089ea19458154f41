// Text as the item search compares it: letters in one case and characters in one width, so that
// what a Japanese user types finds what they mean (Ａ, a and A; ｶ and カ; ﾊﾟ and パ are the same).
#pragma once

#include <string>
#include <string_view>

// Appends the folded form of text (UTF-8) to out: full-width ASCII and the ideographic space become
// ASCII, half-width katakana become full-width ones (a following sound mark joins its kana, as a
// combining one does), and letters take one case (ICU's default case folding). Everything else is
// copied as it is, so hiragana and katakana stay apart, and so do kana of different size.
void AppendSearchFold(std::string& out, std::string_view text);
std::string SearchFold(std::string_view text);

// True when the folded needle occurs in the folded haystack; an empty needle is found anywhere.
bool FoldedContains(std::string_view foldedHaystack, std::string_view foldedNeedle);
