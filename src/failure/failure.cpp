// SPDX-License-Identifier: GPL-2.0-or-later
#include "failure/failure.hpp"

#include <iostream>

namespace retrace {

void report(const std::string& text, MessageForm form) {
    if (form == MessageForm::AsIs) std::cerr << text << std::endl;
    else std::cerr << "retrace: " << text << std::endl;
    if (form == MessageForm::Usage) std::cerr << "Try 'retrace --help'." << std::endl;
}

}  // namespace retrace
