// The protocol sheet as a one-page PDF (plan_pdf.cpp, with cairo; plan_pdf_absent.cpp where the
// build has no cairo).
#ifndef TOOLS_PLAN_PDF_H
#define TOOLS_PLAN_PDF_H

#include <string>

#include "tools/plan.h"

extern const bool PlanPdfAvailable;
bool planSheetPdf(const Plan &plan, const std::string &version, std::string &pdf);
// The sheet's PDF document; false when it could not be made (or this build makes none).

#endif
