-- Neovim's own language client against velkor-cli --lsp: opens the script
-- named by VKS_FILE (read as UTF-8 or CP932, as Neovim detects it), waits
-- for the server's diagnostics, asks for the definition of the label at
-- line 2, column 7 (from 1), and writes both as JSON to VKS_OUT.
--
--   VELKOR_CLI=... VKS_FILE=... VKS_OUT=... nvim --headless -u NONE -i NONE -c "luafile test/nvim.lua"
vim.opt.fileencodings = "ucs-bom,utf-8,cp932"
local file, out = os.getenv("VKS_FILE"), os.getenv("VKS_OUT")
vim.cmd("edit " .. vim.fn.fnameescape(file))
local buffer = vim.api.nvim_get_current_buf()
local result = { encoding = vim.bo.fileencoding, diagnostics = {} }
local id = vim.lsp.start_client({
  name = "velkor",
  cmd = { os.getenv("VELKOR_CLI"), "--lsp" },
  root_dir = vim.fn.fnamemodify(file, ":h"),
})
vim.lsp.buf_attach_client(buffer, id)
vim.wait(10000, function() return #vim.diagnostic.get(buffer) > 0 end, 20)
for _, d in ipairs(vim.diagnostic.get(buffer)) do
  table.insert(result.diagnostics, { line = d.lnum, col = d.col, severity = d.severity, message = d.message })
end
local answers = vim.lsp.buf_request_sync(buffer, "textDocument/definition", {
  textDocument = { uri = vim.uri_from_bufnr(buffer) },
  position = { line = 1, character = 6 },
}, 5000)
for _, a in pairs(answers or {}) do result.definition = a.result end
local f = io.open(out, "w")
f:write(vim.json.encode(result))
f:close()
vim.lsp.stop_client(id)
vim.wait(2000, function() return vim.lsp.get_client_by_id(id) == nil end, 20)
vim.cmd("qa!")
