-- 100 000 message lines as velkor-cli prints them, with print.
for i = 1, 100000 do
  print("information: a message line of the transcript")
end
