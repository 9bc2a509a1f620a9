// A build without cairo: patrev-plan refuses --sheet-pdf before it writes anything.
#include "tools/plan_pdf.h"

const bool PlanPdfAvailable = false;

bool planSheetPdf(const Plan &, const std::string &, std::string &pdf) {
    pdf.clear();
    return false;
}
