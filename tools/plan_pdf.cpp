// The protocol sheet as one A4 page of PDF, drawn with cairo: what the Markdown sheet says, laid
// out to be printed, signed and filed. The text is set smaller until it fits the page.
#include "tools/plan_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <string>
#include <vector>

#include "tools/plan_report.h"

const bool PlanPdfAvailable = true;

namespace {

const double PageWidth = 595.276;  // A4 in points
const double PageHeight = 841.89;
const double Margin = 42.0;
const double LargestSize = 9.5;
const double SmallestSize = 5.0;
const char *const Face = "DejaVu Sans";
const char *const MonoFace = "DejaVu Sans Mono";

// y is the baseline of the last line set, so new text first moves down and then draws. With draw
// false the same calls still choose fonts and move y, which is what makes the measured height hold
// for the drawn page.
struct Page {
    cairo_t *cr = nullptr;
    double size = LargestSize;
    double y = Margin;
    bool draw = false;  // false: only measured, to find the size that fits
};

// The font stays set in the cairo context until the next call, and widths are measured with it.
// Choose the font before wrapping text, and go back to the plain one afterwards, as heading and
// tableRow do.
void font(Page &page, bool bold, bool mono, double scale = 1.0) {
    cairo_select_font_face(page.cr, mono ? MonoFace : Face, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(page.cr, page.size * scale);
}

double widthOf(Page &page, const std::string &text) {
    cairo_text_extents_t extents;
    cairo_text_extents(page.cr, text.c_str(), &extents);
    // The advance, not the inked width, so that spaces count and side bearings are included.
    return extents.x_advance;
}

// Words onto lines no wider than width; a word wider than that is cut where it must be.
std::vector<std::string> lines(Page &page, const std::string &text, double width) {
    std::vector<std::string> out;
    std::string line;
    size_t start = 0;
    // Up to and including the size, so that a text ending in a space gets a last, empty word;
    // after an ordinary last word start is size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        end = end == std::string::npos ? text.size() : end;
        std::string word = text.substr(start, end - start);
        std::string tried = line;
        if (!tried.empty()) {
            tried += " ";
        }
        tried += word;
        if (!line.empty() && widthOf(page, tried) > width) {
            out.push_back(line);
            line = word;
        } else {
            line = tried;
        }
        // Takes pieces off the front until the rest fits. A piece has at least one byte, so the
        // line shrinks on every round and the loop ends even where the column is narrower than a
        // letter.
        while (widthOf(page, line) > width && line.size() > 1) {
            size_t cut = line.size() - 1;
            while (cut > 1 && widthOf(page, line.substr(0, cut)) > width) {
                --cut;
            }
            // never inside a UTF-8 sequence
            while (cut > 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
                --cut;
            }
            out.push_back(line.substr(0, cut));
            line = line.substr(cut);
        }
        start = end + 1;
    }
    if (!line.empty()) {
        out.push_back(line);
    }
    return out;
}

// Baseline to baseline, 1.3 times the type size: 12.35 points at 9.5.
double lineHeight(const Page &page, double scale = 1.0) {
    return page.size * scale * 1.3;
}

// A paragraph at x, wrapped to width; returns the lines it took.
size_t paragraph(Page &page, double x, double width, const std::string &text, double scale = 1.0) {
    // scale sets only the line spacing here; the type size comes from the last font call, so the
    // two must be given the same scale. An empty text yields no lines and leaves y where it was.
    const std::vector<std::string> wrapped = lines(page, text, width);
    for (const std::string &line : wrapped) {
        page.y += lineHeight(page, scale);
        if (page.draw) {
            cairo_move_to(page.cr, x, page.y);
            cairo_show_text(page.cr, line.c_str());
        }
    }
    return wrapped.size();
}

void heading(Page &page, const std::string &text) {
    page.y += lineHeight(page) * 0.6;
    font(page, true, false, 1.15);
    paragraph(page, Margin, PageWidth - 2 * Margin, text, 1.15);
    font(page, false, false);
}

// Draws a little below the current baseline and leaves y alone, so a rule takes no height of its
// own.
void rule(Page &page, double x0, double x1) {
    if (page.draw) {
        cairo_set_line_width(page.cr, 0.5);
        cairo_move_to(page.cr, x0, page.y + page.size * 0.35);
        cairo_line_to(page.cr, x1, page.y + page.size * 0.35);
        cairo_stroke(page.cr);
    }
}

// Cells side by side, each wrapped in its column; the row as tall as its tallest cell.
void tableRow(Page &page, const std::vector<std::string> &cells, const std::vector<double> &columns,
              bool bold) {
    const double top = page.y;
    double bottom = top;
    double x = Margin;
    for (size_t i = 0; i < cells.size(); ++i) {
        // Every cell starts from the same top, and y ends at the lowest cell, so a short last
        // column cannot pull the next row up into a longer one.
        page.y = top;
        // In a table of two columns the first cell is a label and is set bold; the table of
        // achieved values has five columns and goes by the bold argument alone.
        font(page, bold || (i == 0 && columns.size() == 2), false);
        paragraph(page, x, columns[i] - 4, cells[i]);
        bottom = page.y > bottom ? page.y : bottom;
        x += columns[i];
    }
    font(page, false, false);
    page.y = bottom;
}

// Called for measuring and again for drawing, so its course must not depend on page.draw except
// for the strokes and glyphs themselves. Anything that takes room has to move y in both cases, or
// the size chosen would not fit.
void layout(Page &page, const Plan &plan, const std::string &version) {
    const double width = PageWidth - 2 * Margin;
    font(page, true, false, 1.6);
    paragraph(page, Margin, width, planSheetTitle(plan), 1.6);
    font(page, false, false);
    paragraph(page, Margin, width,
              "Date " + plan.input.today + ". Planned by patrev-plan " + version +
                  ". Protocol sheet, version " + std::to_string(PlanSheetVersion) + ".");
    paragraph(page, Margin, width, describePlanTarget(plan.target) + ".");

    heading(page, "The stimulus and the station");
    const std::vector<double> facts = {width * 0.22, width * 0.78};
    for (const SheetFact &fact : planSheetFacts(plan)) {
        tableRow(page, {fact.label, fact.value}, facts, false);
    }

    heading(page, "patrev command line");
    font(page, false, true, 0.9);
    paragraph(page, Margin, width, planCommandLine(plan), 0.9);
    font(page, false, false);

    heading(page, "Achieved");
    // Shares of the text width that add up to 1; keep that sum when changing one, or the last
    // column leaves the margin or falls short of it.
    const std::vector<double> columns = {width * 0.30, width * 0.20, width * 0.25, width * 0.13,
                                         width * 0.12};
    tableRow(page, {"Quantity", "Achieved", "Protocol", "Deviation", ""}, columns, true);
    rule(page, Margin, PageWidth - Margin);
    for (const SheetRow &row : planSheetRows(plan)) {
        tableRow(
            page,
            {row.label, row.achieved, row.protocol, row.deviation, row.within ? "ok" : "OUTSIDE"},
            columns, !row.within);
    }

    heading(page, "Deviations");
    const std::vector<SheetDeviation> deviations = planDeviations(plan);
    if (deviations.empty()) {
        paragraph(page, Margin, width, "None: every value is the protocol's.");
    }
    for (const SheetDeviation &deviation : deviations) {
        // Remembered because the paragraph may wrap: the bullet belongs on its first line, whose
        // baseline is one line height below this point.
        const double top = page.y;
        font(page, deviation.outside, false);
        paragraph(page, Margin + 10, width - 10,
                  (deviation.outside ? "Outside: " : "") + deviation.text);
        if (page.draw) {
            cairo_move_to(page.cr, Margin, top + lineHeight(page));
            cairo_show_text(page.cr, "\u2022");
        }
        font(page, false, false);
    }

    heading(page, "Recorded");
    // Leaves blank paper above the rules for writing by hand. The three fields are about 170
    // points apart, and each rule stops 12 points short of the next.
    page.y += lineHeight(page) * 1.5;
    const double third = width / 3;
    const char *const fields[] = {"Operator", "Date", "Signature"};
    for (int i = 0; i < 3; ++i) {
        const double x = Margin + i * third;
        rule(page, x, x + third - 12);
        if (page.draw) {
            cairo_move_to(page.cr, x, page.y + lineHeight(page) * 1.2);
            cairo_show_text(page.cr, fields[i]);
        }
    }
    // The field names were drawn 1.2 lines below y without moving it; this counts them in the
    // height that is compared with the page.
    page.y += lineHeight(page) * 1.4;
}

// Cairo hands over the PDF in pieces, so they are appended. The closure is the caller's string,
// which has to outlive the surface's last write.
cairo_status_t appendTo(void *closure, const unsigned char *data, unsigned int length) {
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool planSheetPdf(const Plan &plan, const std::string &version, std::string &pdf) {
    pdf.clear();
    cairo_surface_t *surface =
        cairo_pdf_surface_create_for_stream(appendTo, &pdf, PageWidth, PageHeight);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, planSheetTitle(plan).c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR,
                                   ("patrev-plan " + version).c_str());
    Page page;
    page.cr = cairo_create(surface);
    // the largest size at which everything fits the one page
    for (page.size = LargestSize; page.size > SmallestSize; page.size -= 0.25) {
        page.y = Margin;
        layout(page, plan, version);
        if (page.y <= PageHeight - Margin) {
            break;
        }
    }
    page.y = Margin;
    page.draw = true;
    cairo_set_source_rgb(page.cr, 0, 0, 0);
    layout(page, plan, version);
    cairo_show_page(page.cr);
    cairo_destroy(page.cr);
    // Finishing writes out the rest of the document through appendTo, so the status is read after
    // it, and before the surface is destroyed.
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    // the one sheet of the run is drawn: the font caches go with it, so that a leak checker
    // sees none
    cairo_debug_reset_static_data();
    // Follows the cairo reset because cairo's font caches hold fontconfig objects. Both wait until
    // the context and the surface are gone.
    FcFini();
    return ok && !pdf.empty();
}
