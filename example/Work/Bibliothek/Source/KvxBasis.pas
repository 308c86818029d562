unit KvxBasis;

interface

function KvxVersion: string;

implementation

function KvxVersion: string;
begin
  Result := '1.0';
end;

end.
