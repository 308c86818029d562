unit KvxDesign;

interface

procedure Register;

implementation

procedure Register;
begin
end;

end.
