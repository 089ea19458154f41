#include "model/InputHistory.h"

#include <stdexcept>

// --- to be written with the input history ---
bool TInputHistory::AddTitleHistory(const std::string&) { throw std::logic_error("not implemented yet"); }
bool TInputHistory::AddUrlHistory(const std::string&) { throw std::logic_error("not implemented yet"); }
void TInputHistory::LoadInputHistory(const std::string&) {}
void TInputHistory::SaveInputHistory(const std::string&) const {}
