// kelp-report's reader on arbitrary recording text: both passes, then the
// metric name of every column the header lines announced.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_lines.h"
#include "report/report.h"

namespace {
void take(void *ctx, const recording &rec, const rec_line &l)
{
    size_t *n = (size_t *)ctx;
    for (size_t c = 0; c < l.h->ncols; c++)
        if (l.s->numeric[l.h->cols[c]] && (size_t)l.h->first_field + c < l.fields->size()) {
            bool ok;
            parse_value((*l.fields)[(size_t)l.h->first_field + c], &ok);
            (*n)++;
        }
    (void)rec;
}
}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    std::string_view text((const char *)data, size);
    recording rec;
    std::string err;
    if (!scan_text(text, &rec, &err))
        return 0;
    size_t n = 0;
    read_text_data(text, &rec, take, &n, true);
    for (auto &s : rec.sections)
        for (size_t c = 0; c < s.columns.size(); c++)
            metric_for(rec, s, c);
    damage_messages(rec);
    return 0;
}
