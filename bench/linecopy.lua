-- The line copy: every line of lines.txt read and written to lines.out.
local input = assert(io.open("lines.txt", "r"))
local output = assert(io.open("lines.out", "w"))
while true do
  local line = input:read("l")
  if line == nil then break end
  output:write(line, "\n")
end
input:close()
output:close()
