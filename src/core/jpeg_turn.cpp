// Lossless turns of JPEG data: the DCT coefficients are read whole, then written again in the
// turned order, block by block, without a trip through pixels.
//
// Written against libjpeg directly rather than through tjTransform: TurboJPEG keeps two
// whole-image coefficient arrays and a worst-case output buffer, all fresh for every call, and on a
// camera-sized photo faulting that memory in costs several times the decoding itself. Here the
// source coefficients live in a buffer this thread keeps between calls, the turned blocks are made
// one block row at a time as the encoder asks for them, and the output grows in the result itself.
// The bytes written are those tjTransform writes for the same file and operation.
#include "core/image_buffer.h"
#include "core/jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace markora::jpeg {

namespace {

// A malicious progressive file can hold thousands of scans, each a full pass over the image
// (TurboJPEG's limit for TJFLAG_LIMITSCANS).
constexpr int MAX_SCANS = 500;

// The source coefficients of images up to this size stay allocated on the thread for the next
// call (a 24-megapixel 4:2:0 photo takes 72 MB); larger ones are allocated for the call alone.
constexpr size_t KEPT_BYTES = size_t(256) << 20;

struct FreeBlocks
{
    void operator()(JBLOCK* blocks) const { std::free(blocks); }
};
using Blocks = std::unique_ptr<JBLOCK[], FreeBlocks>;

/// Room for `count` blocks in huge pages where the system offers them (see image_buffer.h).
Blocks allocateBlocks(size_t count)
{
    void* memory = large_buffer(count * sizeof(JBLOCK), nullptr);
    if (!memory)
        throw std::bad_alloc();
    return Blocks(static_cast<JBLOCK*>(memory));
}

struct KeptBlocks
{
    Blocks blocks;
    size_t count = 0;
};
thread_local KeptBlocks kept;

/// A whole-image coefficient array of the decoder, in place of libjpeg's virtual arrays.
struct SourceArray
{
    JDIMENSION blocksPerRow = 0;
    JDIMENSION rows = 0;
    bool zeroed = false;
    JBLOCKROW first = nullptr;
    std::vector<JBLOCKROW> rowPointers;
};

/// The encoder's view of one turned component: the block rows it asks for, made on demand.
struct TurnedArray
{
    int component = 0;
    JDIMENSION blocksPerRow = 0;
    std::unique_ptr<JBLOCK[]> staging;
    size_t stagingBlocks = 0;
    std::vector<JBLOCKROW> rowPointers;
};

struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool truncated = false;
    bool tooManyScans = false;
};

struct Turn
{
    ErrorManager error;
    jpeg_decompress_struct source;
    jpeg_compress_struct target;
    jpeg_progress_mgr progress;
    jpeg_destination_mgr destination;
    bool sourceCreated = false;
    bool targetCreated = false;

    int operation = TJXOP_NONE;
    bool transposed = false;
    std::array<int, DCTSIZE2> from {}; ///< for each coefficient written, the one read
    std::array<bool, DCTSIZE2> negate {}; ///< and whether its sign flips

    std::array<SourceArray, MAX_COMPONENTS> sourceArrays;
    int sourceArrayCount = 0;
    Blocks ownBlocks; ///< for images too big to keep their blocks
    std::array<TurnedArray, MAX_COMPONENTS> turnedArrays;
    std::array<jvirt_barray_ptr, MAX_COMPONENTS> turnedPointers {};

    void (*realizeOriginal)(j_common_ptr) = nullptr;

    QByteArray output;
    bool outOfMemory = false;

    ~Turn()
    {
        if (targetCreated)
            jpeg_destroy_compress(&target);
        if (sourceCreated)
            jpeg_destroy_decompress(&source);
    }
};

Turn& turnOf(j_common_ptr cinfo)
{
    return *static_cast<Turn*>(cinfo->client_data);
}

// ---- Errors ----

void exitOnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

/// Warnings leave the coefficients complete (extraneous bytes before a marker are common in
/// camera files), except those for data that ran out, where libjpeg has filled the rest with zeros.
void noteMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (error->base.msg_code == JWRN_JPEG_EOF || error->base.msg_code == JWRN_HIT_MARKER)
        error->truncated = true;
    ++error->base.num_warnings;
}

void limitScans(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    auto* source = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (source->is_decompressor && source->input_scan_number > MAX_SCANS) {
        reinterpret_cast<ErrorManager*>(cinfo->err)->tooManyScans = true;
        exitOnError(cinfo);
    }
}

// ---- The decoder's coefficient arrays ----

jvirt_barray_ptr requestSourceArray(
    j_common_ptr cinfo, int, boolean preZero, JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION)
{
    Turn& turn = turnOf(cinfo);
    if (turn.sourceArrayCount >= MAX_COMPONENTS)
        ERREXIT1(cinfo, JERR_COMPONENT_COUNT, turn.sourceArrayCount + 1);
    SourceArray& array = turn.sourceArrays[static_cast<size_t>(turn.sourceArrayCount++)];
    array.blocksPerRow = blocksPerRow;
    array.rows = rows;
    array.zeroed = preZero != FALSE;
    return reinterpret_cast<jvirt_barray_ptr>(&array);
}

/// Places every array in one block buffer; false when memory ran out.
bool placeSourceArrays(Turn& turn) noexcept
{
    try {
        size_t total = 0;
        for (int i = 0; i < turn.sourceArrayCount; ++i)
            total += size_t(turn.sourceArrays[i].blocksPerRow) * turn.sourceArrays[i].rows;
        JBLOCKROW blocks = nullptr;
        if (total * sizeof(JBLOCK) <= KEPT_BYTES) {
            if (kept.count < total) {
                kept.blocks.reset();
                kept.blocks = allocateBlocks(total);
                kept.count = total;
            }
            blocks = kept.blocks.get();
        } else {
            turn.ownBlocks = allocateBlocks(total);
            blocks = turn.ownBlocks.get();
        }
        for (int i = 0; i < turn.sourceArrayCount; ++i) {
            SourceArray& array = turn.sourceArrays[i];
            const size_t count = size_t(array.blocksPerRow) * array.rows;
            // Blocks the data leaves out stay zero; the previous image's are never seen.
            if (array.zeroed)
                std::memset(static_cast<void*>(blocks), 0, count * sizeof(JBLOCK));
            array.first = blocks;
            array.rowPointers.resize(array.rows);
            for (JDIMENSION row = 0; row < array.rows; ++row)
                array.rowPointers[row] = blocks + size_t(row) * array.blocksPerRow;
            blocks += count;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void realizeSourceArrays(j_common_ptr cinfo)
{
    Turn& turn = turnOf(cinfo);
    turn.realizeOriginal(cinfo);
    if (!placeSourceArrays(turn))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

JBLOCKARRAY accessSourceArray(
    j_common_ptr cinfo, jvirt_barray_ptr pointer, JDIMENSION startRow, JDIMENSION rows, boolean)
{
    SourceArray& array = *reinterpret_cast<SourceArray*>(pointer);
    if (startRow + rows > array.rows)
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    return array.rowPointers.data() + startRow;
}

// ---- The encoder's turned rows ----

/// The source block that lands at block (`row`, `column`) of the turned component.
JBLOCKROW sourceBlock(const Turn& turn, int component, long row, long column)
{
    const SourceArray& array = turn.sourceArrays[static_cast<size_t>(component)];
    const jpeg_component_info& info = turn.source.comp_info[component];
    const long width = info.width_in_blocks;
    const long height = info.height_in_blocks;
    long sourceRow = row;
    long sourceColumn = column;
    switch (turn.operation) {
    case TJXOP_HFLIP:
        sourceColumn = width - 1 - column;
        break;
    case TJXOP_VFLIP:
        sourceRow = height - 1 - row;
        break;
    case TJXOP_ROT180:
        sourceRow = height - 1 - row;
        sourceColumn = width - 1 - column;
        break;
    case TJXOP_TRANSPOSE:
        sourceRow = column;
        sourceColumn = row;
        break;
    case TJXOP_ROT90:
        sourceRow = height - 1 - column;
        sourceColumn = row;
        break;
    case TJXOP_TRANSVERSE:
        sourceRow = height - 1 - column;
        sourceColumn = width - 1 - row;
        break;
    case TJXOP_ROT270:
        sourceRow = column;
        sourceColumn = width - 1 - row;
        break;
    default:
        break;
    }
    // Only the padding blocks of a partial last block row or column can fall outside; the encoder
    // replaces them with blocks of its own.
    sourceRow = std::clamp(sourceRow, 0L, long(array.rows) - 1);
    sourceColumn = std::clamp(sourceColumn, 0L, long(array.blocksPerRow) - 1);
    return array.rowPointers[static_cast<size_t>(sourceRow)] + sourceColumn;
}

JBLOCKARRAY accessTurnedArray(
    j_common_ptr cinfo, jvirt_barray_ptr pointer, JDIMENSION startRow, JDIMENSION rows, boolean)
{
    const Turn& turn = turnOf(cinfo);
    TurnedArray& array = *reinterpret_cast<TurnedArray*>(pointer);
    if (size_t(rows) * array.blocksPerRow > array.stagingBlocks)
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    for (JDIMENSION r = 0; r < rows; ++r) {
        JBLOCKROW out = array.rowPointers[r];
        for (JDIMENSION column = 0; column < array.blocksPerRow; ++column) {
            const JCOEF* in = *sourceBlock(turn, array.component, long(startRow + r), long(column));
            JCOEF* block = out[column];
            for (int k = 0; k < DCTSIZE2; ++k) {
                const JCOEF value = in[turn.from[static_cast<size_t>(k)]];
                block[k] = turn.negate[static_cast<size_t>(k)] ? JCOEF(-value) : value;
            }
        }
    }
    return array.rowPointers.data();
}

// ---- Output into the result ----

void startOutput(j_compress_ptr cinfo)
{
    Turn& turn = turnOf(reinterpret_cast<j_common_ptr>(cinfo));
    cinfo->dest->next_output_byte = reinterpret_cast<JOCTET*>(turn.output.data());
    cinfo->dest->free_in_buffer = static_cast<size_t>(turn.output.size());
}

bool growOutput(Turn& turn) noexcept
{
    const int used = turn.output.size();
    if (used > std::numeric_limits<int>::max() / 2)
        return false;
    try {
        turn.output.resize(used * 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    turn.destination.next_output_byte = reinterpret_cast<JOCTET*>(turn.output.data()) + used;
    turn.destination.free_in_buffer = static_cast<size_t>(turn.output.size() - used);
    return true;
}

boolean moreOutput(j_compress_ptr cinfo)
{
    Turn& turn = turnOf(reinterpret_cast<j_common_ptr>(cinfo));
    if (!growOutput(turn)) {
        turn.outOfMemory = true;
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    }
    return TRUE;
}

void endOutput(j_compress_ptr cinfo)
{
    Turn& turn = turnOf(reinterpret_cast<j_common_ptr>(cinfo));
    turn.output.truncate(turn.output.size() - static_cast<int>(cinfo->dest->free_in_buffer));
}

// ---- The turn ----

/// The coefficient order and signs of one block under `operation`: mirroring a block negates its
/// odd frequencies along the mirrored axis, transposing it swaps its rows and columns.
void prepareBlockTurn(Turn& turn)
{
    for (int row = 0; row < DCTSIZE; ++row) {
        for (int column = 0; column < DCTSIZE; ++column) {
            const size_t k = static_cast<size_t>(row * DCTSIZE + column);
            // The coefficient read: (i, j) in the source block.
            const int i = turn.transposed ? column : row;
            const int j = turn.transposed ? row : column;
            turn.from[k] = i * DCTSIZE + j;
            bool negate = false;
            switch (turn.operation) {
            case TJXOP_HFLIP:
                negate = j % 2 == 1;
                break;
            case TJXOP_VFLIP:
                negate = i % 2 == 1;
                break;
            case TJXOP_ROT180:
                negate = (i + j) % 2 == 1;
                break;
            case TJXOP_ROT90:
                negate = i % 2 == 1;
                break;
            case TJXOP_ROT270:
                negate = j % 2 == 1;
                break;
            case TJXOP_TRANSVERSE:
                negate = (i + j) % 2 == 1;
                break;
            default:
                break;
            }
            turn.negate[k] = negate;
        }
    }
}

/// The encoder's parameters: the source's, with sizes, sampling and quantisation transposed for
/// a quarter turn or a transposition, as jpegtran sets them.
void prepareTarget(Turn& turn)
{
    jpeg_compress_struct& target = turn.target;
    jpeg_copy_critical_parameters(&turn.source, &target);
    if (turn.source.num_components == 1) {
        target.comp_info[0].h_samp_factor = 1;
        target.comp_info[0].v_samp_factor = 1;
    }
    if (!turn.transposed)
        return;
    std::swap(target.image_width, target.image_height);
    for (int c = 0; c < target.num_components; ++c)
        std::swap(target.comp_info[c].h_samp_factor, target.comp_info[c].v_samp_factor);
    for (JQUANT_TBL* table : target.quant_tbl_ptrs) {
        if (!table)
            continue;
        for (int i = 0; i < DCTSIZE; ++i)
            for (int j = 0; j < i; ++j)
                std::swap(table->quantval[i * DCTSIZE + j], table->quantval[j * DCTSIZE + i]);
    }
}

/// Sizes the turned arrays the encoder reads; false when memory ran out.
bool prepareTurnedArrays(Turn& turn) noexcept
{
    try {
        for (int c = 0; c < turn.source.num_components; ++c) {
            TurnedArray& array = turn.turnedArrays[static_cast<size_t>(c)];
            const jpeg_component_info& source = turn.source.comp_info[c];
            const SourceArray& blocks = turn.sourceArrays[static_cast<size_t>(c)];
            // The encoder asks for one block row per sampling step of the turned component.
            const int rowsAtOnce = turn.transposed ? source.h_samp_factor : source.v_samp_factor;
            array.component = c;
            array.blocksPerRow = turn.transposed ? blocks.rows : blocks.blocksPerRow;
            const size_t rows = static_cast<size_t>(std::max(rowsAtOnce, 1));
            array.stagingBlocks = size_t(array.blocksPerRow) * rows;
            array.staging.reset(new JBLOCK[array.stagingBlocks]);
            array.rowPointers.resize(rows);
            for (size_t r = 0; r < rows; ++r)
                array.rowPointers[r] = array.staging.get() + r * array.blocksPerRow;
            turn.turnedPointers[static_cast<size_t>(c)] = reinterpret_cast<jvirt_barray_ptr>(&array);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

/// Runs the turn; false when libjpeg stopped on an error (its message is in the error manager).
/// No object with a destructor lives in this frame: an error returns through longjmp.
bool run(Turn& turn, const QByteArray& data)
{
    if (setjmp(turn.error.jump))
        return false;

    jpeg_create_decompress(&turn.source);
    turn.sourceCreated = true;
    turn.source.client_data = &turn;
    turn.source.progress = &turn.progress;
    turn.realizeOriginal = turn.source.mem->realize_virt_arrays;
    turn.source.mem->request_virt_barray = requestSourceArray;
    turn.source.mem->realize_virt_arrays = realizeSourceArrays;
    turn.source.mem->access_virt_barray = accessSourceArray;
    jpeg_mem_src(&turn.source, reinterpret_cast<const unsigned char*>(data.constData()),
        static_cast<unsigned long>(data.size()));
    jpeg_read_header(&turn.source, TRUE);
    jpeg_read_coefficients(&turn.source);
    if (turn.sourceArrayCount != turn.source.num_components)
        ERREXIT(&turn.source, JERR_BAD_VIRTUAL_ACCESS);

    jpeg_create_compress(&turn.target);
    turn.targetCreated = true;
    turn.target.client_data = &turn;
    turn.target.mem->access_virt_barray = accessTurnedArray;
    turn.target.dest = &turn.destination;
    prepareTarget(turn);
    if (!prepareTurnedArrays(turn))
        ERREXIT1(&turn.target, JERR_OUT_OF_MEMORY, 0);
    jpeg_write_coefficients(&turn.target, turn.turnedPointers.data());
    jpeg_finish_compress(&turn.target);
    jpeg_finish_decompress(&turn.source);
    return true;
}

} // namespace

QByteArray detail::turn_losslessly(const QByteArray& data, int operation)
{
    Turn turn;
    turn.operation = operation;
    turn.transposed = operation == TJXOP_TRANSPOSE || operation == TJXOP_TRANSVERSE || operation == TJXOP_ROT90
        || operation == TJXOP_ROT270;
    prepareBlockTurn(turn);

    turn.source.err = jpeg_std_error(&turn.error.base);
    turn.error.base.error_exit = exitOnError;
    turn.error.base.emit_message = noteMessage;
    turn.target.err = &turn.error.base;
    turn.progress = {};
    turn.progress.progress_monitor = limitScans;
    turn.destination = {};
    turn.destination.init_destination = startOutput;
    turn.destination.empty_output_buffer = moreOutput;
    turn.destination.term_destination = endOutput;
    // The same coefficients under the standard tables take about as many bytes as the source.
    turn.output.resize(data.size() + data.size() / 8 + 65536);

    if (!run(turn, data)) {
        if (turn.error.tooManyScans)
            throw std::runtime_error("cannot transform JPEG data: Progressive JPEG image has more than "
                + std::to_string(MAX_SCANS) + " scans");
        if (turn.outOfMemory)
            throw std::bad_alloc();
        char message[JMSG_LENGTH_MAX];
        turn.error.base.format_message(reinterpret_cast<j_common_ptr>(&turn.source), message);
        throw std::runtime_error(std::string("cannot transform JPEG data: ") + message);
    }
    if (turn.error.truncated)
        throw std::runtime_error("cannot decode image data: the JPEG data is truncated");
    return std::move(turn.output);
}

} // namespace markora::jpeg
